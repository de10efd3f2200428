// The fuzz targets, one function each. Every libFuzzer program under fuzz/
// calls one of them; the regression tests in tests/fuzz/ replay
// saved inputs through the same functions. Each answers 0 (libFuzzer's
// convention) and reports a broken rule through fuzz_support::Fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_targets {

// The control record reader on a "Door.Ctl" of the input's bytes.
int ControlFile(const std::uint8_t* data, std::size_t size);
// The command line parse on arguments split from the input at blanks.
int CommandLine(const std::uint8_t* data, std::size_t size);
// The drop-file loader; the first byte picks the kind (3 to 15), the rest
// is the drop file.
int DropFile(const std::uint8_t* data, std::size_t size);
// A whole door session whose TAGLINES.TAG is the input.
int TaglineFile(const std::uint8_t* data, std::size_t size);
// The Enter prompt of a remote session, every prompt file being the input.
int PromptFile(const std::uint8_t* data, std::size_t size);
// The local ANSI emulator on an 80x25 screen.
int LocalAnsi(const std::uint8_t* data, std::size_t size);
// Text with pipe colour codes, sent to a remote caller.
int PipeText(const std::uint8_t* data, std::size_t size);
// What a caller (and the sysop's keyboard) sends into a running session.
int CallerStream(const std::uint8_t* data, std::size_t size);
// The same through the telnet protocol on the line.
int TelnetStream(const std::uint8_t* data, std::size_t size);
// The telnet line over a real socket pair, a client at the other end.
int TelnetSocket(const std::uint8_t* data, std::size_t size);
// The DOS path mapper on a real directory tree, and files opened through it.
int DosPath(const std::uint8_t* data, std::size_t size);
// The host program's own options.
int HostOptions(const std::uint8_t* data, std::size_t size);
// The sysop terminal's key decoder.
int KeyDecoder(const std::uint8_t* data, std::size_t size);
// A UTF-8 caller's bytes turned into code page 437.
int Utf8Decoder(const std::uint8_t* data, std::size_t size);
// The sysop's console: the door's monitor on a real socket with clients,
// and the spy's reader of what a door sends.
int MonitorProtocol(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_targets
