#pragma once

#include <memory>

#include "core/client_hello.h"
#include "core/client_message.h"
#include "hostkit/session/peer.h"

namespace qel {

// A device became the active one.
struct Activation {
  const std::shared_ptr<Peer>& peer;
  const tavrin::ClientHello& hello;
  // A device lost without a normal close came back within its grace (no
  // other device came in between).
  bool returning = false;
};

// The active device went.
struct Departure {
  const std::shared_ptr<Peer>& peer;
  // It closed the connection itself; otherwise it was lost.
  bool byDevice = false;
};

// One part of what a device session does, added without new fields on the
// session: the session calls every registered feature, in the order they
// registered, on the server queue. The host kit owns the features; the
// session holds them weakly.
class SessionFeature {
 public:
  virtual ~SessionFeature() = default;
  // After the device was told about this machine (its description and the
  // lock), before its cursor and its stream start.
  virtual void activated(const Activation&) {}
  // After the session stopped the capture and the input of the device,
  // before the application hears that the server waits again.
  virtual void departed(const Departure&) {}
  // A validated control message of the active device; true when this
  // feature took it (no later feature and not the session sees it).
  virtual bool handle(const tavrin::ClientMessage&, const std::shared_ptr<Peer>&) { return false; }
  // This machine's screen was locked or unlocked, after the device was told.
  virtual void lockChanged(bool /*locked*/) {}
  // Clipboard pictures on their way to the device stop: the device no
  // longer wants them, went, or a device became the active one.
  virtual void stopOutgoingPictures() {}
};

}  // namespace qel
