#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga.h"

namespace {

// A host that asks for the end at a given retrace, or while the program waits for a key.
struct HaltingHost : pc::Host {
  uint64_t haltAtRetrace = 0;
  bool haltInHandler = false;
  bool haltInKeyWait = false;
  uint64_t retraces = 0;
  bool requestedInHandler = false;
  void OnRetrace(pc::Machine& machine, const pc::RetraceView&) override;
  uint16_t WaitForKey(pc::Machine& machine) override {
    if (haltInKeyWait) machine.RequestHalt(7);
    return 0x1E61;
  }
};

int exitProcRuns = 0;
bool exitProcFinished = false;
int handlerEntered = 0, handlerFinished = 0;

void CountingExitProc() {
  ++exitProcRuns;
  // The exit procedure's own port accesses do not stop it.
  for (int i = 0; i < 100; ++i) pc::In8(0x3DA);
  exitProcFinished = true;
}

void SlowTimerHandler() {
  ++handlerEntered;
  // Long enough to span retraces, so a request falls inside it.
  for (int i = 0; i < 40000; ++i) pc::In8(0x3DA);
  ++handlerFinished;
  pc::Out8(0x20, 0x20);
}

void HaltingHost::OnRetrace(pc::Machine& machine, const pc::RetraceView&) {
  ++retraces;
  bool inHandler = handlerEntered > handlerFinished;
  if (retraces == haltAtRetrace || (haltInHandler && inHandler && !requestedInHandler)) {
    requestedInHandler = inHandler;
    machine.RequestHalt(7);
  }
}

void Reset() {
  exitProcRuns = 0;
  exitProcFinished = false;
  handlerEntered = handlerFinished = 0;
}

TEST(Halt, RequestedEndRunsTheExitSequenceFromTheMainProgram) {
  Reset();
  HaltingHost host;
  host.haltAtRetrace = 3;
  pc::Machine machine({}, host);
  int status = machine.Run([] {
    pc::SetExitProc(CountingExitProc);
    for (;;) pc::In8(0x3DA);
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(exitProcRuns, 1);
  EXPECT_TRUE(exitProcFinished);
  EXPECT_EQ(host.retraces, 3u);  // at once: before the next retrace
}

TEST(Halt, NeverInsideAnInterruptHandler) {
  Reset();
  HaltingHost host;
  host.haltInHandler = true;
  pc::Machine machine({}, host);
  int status = machine.Run([] {
    pc::SetVector(pc::VectorOfLine(0), SlowTimerHandler);
    for (;;) pc::Idle();
  });
  EXPECT_EQ(status, 7);
  ASSERT_TRUE(host.requestedInHandler);
  EXPECT_EQ(handlerEntered, 1);  // ended right after the handler, before another tick
  EXPECT_EQ(handlerFinished, 1);
}

TEST(Halt, DuringTheExitSequenceItIsIgnored) {
  Reset();
  HaltingHost host;
  host.haltAtRetrace = 2;
  pc::Machine machine({}, host);
  int status = machine.Run([] {
    pc::SetExitProc([] {
      // The request comes while the program is already ending.
      for (int i = 0; i < 100000; ++i) pc::In8(0x3DA);
      exitProcFinished = true;
    });
    pc::Halt(3);
  });
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(exitProcFinished);
  EXPECT_GE(host.retraces, 2u);
}

TEST(Halt, AKeyWaitEndsWithoutReturningToTheProgram) {
  Reset();
  HaltingHost host;
  host.haltInKeyWait = true;
  pc::Machine machine({}, host);
  bool returned = false;
  int status = machine.Run([&] {
    pc::SetExitProc(CountingExitProc);
    pc::ReadKey();
    returned = true;
  });
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(returned);
  EXPECT_EQ(exitProcRuns, 1);
}

}  // namespace
