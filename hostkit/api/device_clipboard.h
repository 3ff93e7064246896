#pragma once

#include <string>

#include "core/clip_chunk.h"
#include "core/text.h"

namespace qel::api {

// The clipboard of the device that is connected now. What it copies comes
// through the kit's events (HostEvents::clipboardText, clipboardPicture).
// Any thread; without a device the calls do nothing.
class DeviceClipboard {
 public:
  virtual ~DeviceClipboard() = default;
  virtual void sendText(std::string text) = 0;
  virtual void sendPicture(tavrin::Bytes bytes, tavrin::ClipImageFormat format) = 0;
  // Whether the connected device takes pictures.
  virtual bool acceptsPictures() = 0;
};

}  // namespace qel::api
