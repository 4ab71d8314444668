// A COM port's line joined to a child's standard input and output: what the line receives is written to
// the child's descriptor, what the child writes goes to the line, at the pace of both and never more
// than a queue's worth held on either side. The descriptor is our end of a socketpair or a pty master.
#pragma once

#include <cstddef>

#include "host/common/byte_queue.h"
#include "host/loop/event_loop.h"
#include "pc/line_device.h"

namespace zx::host {

class LineBridge final : public Source {
 public:
  static constexpr std::size_t kQueueBytes = 64 * 1024;

  // Takes `fd` (non-blocking) and closes it when done.
  LineBridge(pc::LineDevice& line, int fd);
  ~LineBridge() override;
  LineBridge(const LineBridge&) = delete;
  LineBridge& operator=(const LineBridge&) = delete;

  int Fd() const override { return fd_; }
  short Events() const override;
  void OnReady(short revents) override;

  // Moves what can move now, both ways, without waiting. The line's bytes arrive through the event
  // loop, so this runs after every wake-up of the loop.
  void Pump();
  // The line has ended: what is held for the child is still written, then it reads end of file.
  void EndInput();
  // After the child has gone: takes what it wrote before it went, for the line, and takes nothing more
  // from the line.
  void CollectLastOutput();
  // Bytes from the child the line has not taken yet.
  bool HoldsForLine() const { return !toLine_.Empty(); }

  std::size_t bytesToChild() const { return bytesToChild_; }
  std::size_t bytesToLine() const { return bytesToLine_; }

 private:
  void ReadFromChild();
  void WriteToChild();
  void FeedLine();
  void FillFromLine();
  void ShutInputIfDone();

  pc::LineDevice& line_;
  int fd_;
  ByteQueue toChild_{kQueueBytes};
  ByteQueue toLine_{kQueueBytes};
  bool childOutputEnded_ = false;  // end of file (or EIO on a pty) read from the child
  bool childInputGone_ = false;    // the child cannot be written to any more
  bool endInput_ = false;          // shut the child's input once toChild_ is written
  std::size_t bytesToChild_ = 0;
  std::size_t bytesToLine_ = 0;
};

}  // namespace zx::host
