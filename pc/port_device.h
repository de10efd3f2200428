// A device on the emulated PC's port bus.
#pragma once

#include <cstdint>

namespace pc {

class PortDevice {
 public:
  // What the bus calls for one port of a device.
  using InHandler = std::uint8_t (*)(PortDevice& device, std::uint16_t port);
  using OutHandler = void (*)(PortDevice& device, std::uint16_t port, std::uint8_t value);

  virtual ~PortDevice() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;

  // The handlers the bus keeps for one of the device's ports: In and Out
  // unless the device says otherwise. A device whose ports are registers of
  // different kinds (a UART) answers each register's own handler, so that
  // an access reaches it without the address being decoded again.
  virtual InHandler InHandlerFor(std::uint16_t /*port*/) { return &CallIn; }
  virtual OutHandler OutHandlerFor(std::uint16_t /*port*/) { return &CallOut; }

 private:
  static std::uint8_t CallIn(PortDevice& device, std::uint16_t port) { return device.In(port); }
  static void CallOut(PortDevice& device, std::uint16_t port, std::uint8_t value) {
    device.Out(port, value);
  }
};

}  // namespace pc
