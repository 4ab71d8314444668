#include "host/line/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zx::host {
namespace {

class SerialPty : public ::testing::Test {
 protected:
  SerialPty() {
    char name[256];
    EXPECT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
    lockDir_ = std::filesystem::temp_directory_path() / ("zx_lock_" + std::to_string(::getpid()));
    std::filesystem::create_directories(lockDir_);
    options_.lockDirs = {lockDir_.string()};
  }
  ~SerialPty() override {
    ::close(master_);
    ::close(slave_);
    std::filesystem::remove_all(lockDir_);
  }
  std::filesystem::path LockFile() const { return lockDir_ / UucpLock::FileName(device_); }
  void WriteLock(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    std::ofstream(LockFile()) << text;
  }
  std::string ReadLock() const {
    std::ifstream in(LockFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  pc::VirtualClock clock_;
  EventLoop loop_{clock_, &clock_};
  int master_ = -1, slave_ = -1;
  std::string device_;
  std::filesystem::path lockDir_;
  SerialOptions options_;
};

struct FormatCase {
  pc::LineSettings settings;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB | PARODD | CMSPAR bits
  bool twoStops;
};
const FormatCase kFormats[] = {
    {{2400, 8, pc::Parity::kNone, 1, false}, B2400, CS8, 0, false},
    {{9600, 7, pc::Parity::kEven, 1, false}, B9600, CS7, PARENB, false},
    {{115200, 8, pc::Parity::kOdd, 2, false}, B115200, CS8, PARENB | PARODD, true},
    {{300, 7, pc::Parity::kMark, 1, false}, B300, CS7, PARENB | PARODD | CMSPAR, false},
    {{1200, 5, pc::Parity::kSpace, 2, false}, B1200, CS5, PARENB | CMSPAR, true},
    {{56000, 6, pc::Parity::kNone, 1, false}, B57600, CS6, 0, false},  // the nearest rate a tty has
};

TEST(SerialTermios, FormatBits) {
  for (const FormatCase& c : kFormats) {
    termios tio{};
    tio.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD | CLOCAL;
    ToTermios(c.settings, tio);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed) << c.settings.bitsPerSecond;
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size) << c.settings.bitsPerSecond;
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.settings.bitsPerSecond;
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings.bitsPerSecond;
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
  }
}

// A pty keeps the rate and stop bits it is given (its driver forces 8 bits without parity), so the
// port shows those in tcgetattr.
TEST_F(SerialPty, RateAndStopBitsReachThePort) {
  std::string error;
  auto line = SerialLine::Open(loop_, device_, &error, options_);
  ASSERT_NE(line, nullptr) << error;
  for (const FormatCase& c : kFormats) {
    line->SetLineSettings(c.settings);
    termios tio{};
    ASSERT_EQ(::tcgetattr(slave_, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed) << c.settings.bitsPerSecond;
    EXPECT_EQ(::cfgetispeed(&tio), c.speed) << c.settings.bitsPerSecond;
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings.bitsPerSecond;
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
    EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);
  }
}

TEST_F(SerialPty, BytesBothWaysAndLockLifetime) {
  std::string error;
  {
    auto line = SerialLine::Open(loop_, device_, &error, options_);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_EQ(std::stoi(ReadLock()), ::getpid());
    EXPECT_EQ(ReadLock().size(), 11u);  // ten digits and a newline
    const std::string out = "AT\r\xFF";
    for (char c : out) line->Transmit(static_cast<std::uint8_t>(c));
    loop_.PollReady();
    char buf[64];
    ssize_t n = 0;
    for (int i = 0; i < 100 && n <= 0; ++i) {
      n = ::read(master_, buf, sizeof buf);
      if (n <= 0) ::usleep(1000);
    }
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), out);
    ASSERT_EQ(::write(master_, "OK\r\n", 4), 4);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 4; ++i) {
      loop_.PollReady();
      std::uint8_t in[16];
      const std::size_t k = line->Receive(in);
      got.append(in, in + k);
      if (got.size() < 4) ::usleep(1000);
    }
    EXPECT_EQ(got, "OK\r\n");
    // A pty has no modem lines: it reads as a ready three-wire port.
    EXPECT_TRUE(line->ModemStatus().cts);
    EXPECT_TRUE(line->ModemStatus().dsr);
    // A second open of the same device is refused while this one holds it.
    EXPECT_EQ(SerialLine::Open(loop_, device_, &error, options_), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

// A pty has no modem lines to watch: nothing polls it and no thread waits on it, so an idle line
// wakes nobody.
TEST_F(SerialPty, LinesWithoutModemStatusAreNeitherPolledNorWatched) {
  std::string error;
  auto line = SerialLine::Open(loop_, device_, &error, options_);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_FALSE(line->waitsForStatusChanges());
  EXPECT_EQ(line->NextDeadline(), pc::kNever);
  line->OnTime(clock_.Now());
  EXPECT_EQ(line->NextDeadline(), pc::kNever);
}

// A real port whose driver reads modem lines is watched by a thread instead of polled, and closing it
// ends the thread's wait. Needs a serial port this user may open.
TEST(SerialPort, ModemLinesAreWaitedForNotPolled) {
  const char* device = "/dev/ttyS0";
  const int probe = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  int bits = 0;
  const bool usable = probe >= 0 && ::ioctl(probe, TIOCMGET, &bits) == 0;
  if (probe >= 0) ::close(probe);
  if (!usable) GTEST_SKIP() << device << " cannot be opened or has no modem lines here";
  pc::VirtualClock clock;
  EventLoop loop(clock, &clock);
  SerialOptions options;
  const auto lockDir = std::filesystem::temp_directory_path() / ("zx_lock_s_" + std::to_string(::getpid()));
  std::filesystem::create_directories(lockDir);
  options.lockDirs = {lockDir.string()};
  std::string error;
  {
    auto line = SerialLine::Open(loop, device, &error, options);
    ASSERT_NE(line, nullptr) << error;
    if (!line->waitsForStatusChanges()) {
      // The driver refused TIOCMIWAIT at once: then the lines are polled.
      loop.PollReady();
      EXPECT_NE(line->NextDeadline(), pc::kNever);
    } else {
      EXPECT_EQ(line->NextDeadline(), pc::kNever);
    }
  }  // the watcher's thread must have ended here, or the test hangs
  std::filesystem::remove_all(lockDir);
}

TEST_F(SerialPty, HeldLockIsRefusedAndStaleOneTakenOver) {
  std::string error;
  WriteLock(1);  // init: alive
  EXPECT_EQ(SerialLine::Open(loop_, device_, &error, options_), nullptr);
  EXPECT_NE(error.find("in use by process 1"), std::string::npos) << error;
  EXPECT_NE(error.find(UucpLock::FileName(device_)), std::string::npos) << error;

  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // now a PID nobody has
  WriteLock(child);
  auto line = SerialLine::Open(loop_, device_, &error, options_);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(std::stoi(ReadLock()), ::getpid());
}

TEST(SerialLine, FailuresInPlainWords) {
  pc::VirtualClock clock;
  EventLoop loop(clock, &clock);
  std::string error;
  EXPECT_EQ(MakeSerialLine(loop, "serial:/dev/ttyNOSUCH9", &error), nullptr);
  EXPECT_EQ(error, "serial port /dev/ttyNOSUCH9 does not exist");
  EXPECT_EQ(MakeSerialLine(loop, "serial:", &error), nullptr);
  EXPECT_EQ(error, "serial: needs a device, as in serial:/dev/ttyS0");
  EXPECT_EQ(SerialLine::Open(loop, "/dev/null", &error, SerialOptions{{}, pc::kSecond}), nullptr);
  EXPECT_EQ(error, "/dev/null is not a serial port");
  EXPECT_EQ(UucpLock::FileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(UucpLock::FileName("/dev/pts/3"), "LCK..pts_3");
}

}  // namespace
}  // namespace zx::host
