# Every outside library the project calls; tools/install-deps installs them.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libswresample)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
pkg_check_modules(VOAACENC REQUIRED IMPORTED_TARGET vo-aacenc)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xfixes xrandr xtst xdamage xcomposite xrender xi)
# The character each key symbol types, and the symbol a layout binds to a
# character, as X programs and the layouts themselves know them.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# The tray application's own X connection (Qt's), for the covers kept on top.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-composite)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# The input method frameworks are plain D-Bus services.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Test)
