// Lets a module that has no sources of its own yet still be a library.
