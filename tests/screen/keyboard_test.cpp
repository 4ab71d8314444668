#include <gtest/gtest.h>

#include <vector>

#include "core/command_keys.h"
#include "screen/keyboard.h"
#include "screen/screen_fixture.h"

namespace zx::screen {
namespace {

using pc::KeyStroke;
namespace scan = pc::scan;
namespace bda = pc::bios::bda;


class KeyboardTest : public testing::ScreenTest, public ::testing::WithParamInterface<bool> {
 protected:
  KeyboardTest() {
    core::doorwayMode = false;
    InstallKeyboardHook();
  }
  ~KeyboardTest() override { pc::SetVector(0x09, previous_); }

  KeyBuffer Next() {
    KeyBuffer key;
    for (int i = 0; i < 200 && key.empty(); ++i) GetKey(key);
    return key;
  }
  std::uint16_t Head() { return pc::Peek16(pc::bios::kDataSegment, bda::kKeyHead); }
  std::uint16_t Tail() { return pc::Peek16(pc::bios::kDataSegment, bda::kKeyTail); }

  pc::InterruptHandler previous_ = pc::GetVector(0x09);
};

struct HotKeyCase {
  KeyStroke stroke;
  std::uint8_t code;
};

TEST_P(KeyboardTest, TheHookMakesCodesForKeysTheBiosIgnores) {
  biosKeyboard = GetParam();
  const HotKeyCase cases[] = {
      {{scan::kF11}, 167},
      {{scan::kF12}, 168},
      {{scan::kF11, false, true}, 169},
      {{scan::kF12, false, true}, 170},
      {{scan::kF11, false, false, true}, 171},
      {{scan::kF12, false, false, true}, 172},
      {{scan::kF11, false, false, false, true}, 173},
      {{scan::kF12, false, false, false, true}, 174},
      {{scan::kDown, true, false, true}, 164},   // grey Ctrl-Down
      {{scan::kDown, false, false, true}, 164},  // keypad Ctrl-Down
  };
  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    Press(c.stroke);
    const KeyBuffer key = Next();
    ASSERT_TRUE(key.extended());
    EXPECT_EQ(key.character(), 27);
    EXPECT_EQ(key.code(), c.code);
    EXPECT_FALSE(KeyPending());
  }
}

TEST_P(KeyboardTest, FunctionKeysNameTheirMacrosUnlessInDoorwayMode) {
  biosKeyboard = GetParam();
  Press({scan::kF11});
  Press({scan::kF12, false, true});
  Press({scan::kF1});
  Press({0x3C, false, false, false, true});  // Alt-F2
  Press({scan::kDown, true, false, true});
  // No macro text is defined, so each key arrives as itself; its macro is the one it would play.
  std::vector<int> macros;
  std::vector<int> codes;
  for (int i = 0; i < 5; ++i) {
    const KeyBuffer key = Next();
    ASSERT_TRUE(key.extended());
    codes.push_back(key.code());
    macros.push_back(FunctionKeyMacro(key.code()));
  }
  EXPECT_EQ(codes, (std::vector<int>{167, 170, 59, 105, 164}));
  EXPECT_EQ(macros, (std::vector<int>{40, 43, 0, 31, -1})) << "Ctrl-Down is never a macro";
  core::doorwayMode = true;
  Press({scan::kF1});
  const KeyBuffer f1 = Next();
  ASSERT_TRUE(f1.extended());
  EXPECT_EQ(f1.code(), 59);
  core::doorwayMode = false;
}

TEST_P(KeyboardTest, AFullBiosRingDropsAHotKeySilently) {
  biosKeyboard = GetParam();
  // The machine holds typed keys back while the ring is nearly full, so the ring is filled by hand and
  // the hook is run on the F11 make code still standing in port 0x60.
  machine().keyboard().QueueScanCode(scan::kF11);
  Deliver();
  ASSERT_EQ(Next().code(), 167);
  auto fill = [this](int words) {
    pc::Poke16(pc::bios::kDataSegment, bda::kKeyHead, bda::kKeyBufferStart);
    pc::Poke16(pc::bios::kDataSegment, bda::kKeyTail, static_cast<std::uint16_t>(bda::kKeyBufferStart + 2 * words));
    for (int i = 0; i < words; ++i)
      pc::Poke16(pc::bios::kDataSegment, static_cast<std::uint16_t>(bda::kKeyBufferStart + 2 * i), static_cast<std::uint16_t>(0x1E00 | ('a' + i)));
  };
  fill(14);  // one slot left: the hot key takes it
  KeyboardHook();
  EXPECT_EQ(Tail(), bda::kKeyBufferEnd - 2);
  fill(15);  // full
  KeyboardHook();
  EXPECT_EQ(Head(), bda::kKeyBufferStart);
  EXPECT_EQ(Tail(), bda::kKeyBufferEnd - 2);
  pc::Poke16(pc::bios::kDataSegment, bda::kKeyHead, bda::kKeyBufferStart + 2);  // full with the tail wrapped
  pc::Poke16(pc::bios::kDataSegment, bda::kKeyTail, bda::kKeyBufferStart);
  KeyboardHook();
  EXPECT_EQ(Tail(), bda::kKeyBufferStart);
  fill(15);
  std::string typed;
  std::vector<int> codes;
  for (KeyBuffer key = Next(); !key.empty(); key = Next()) {
    if (key.extended())
      codes.push_back(key.code());
    else
      typed += static_cast<char>(key.character());
  }
  EXPECT_EQ(typed, "abcdefghijklmno");
  EXPECT_TRUE(codes.empty());
}

INSTANTIATE_TEST_SUITE_P(BiosAndDirect, KeyboardTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BiosRead" : "DirectRead"; });

class KeyStreamTest : public testing::ScreenTest {};

TEST_F(KeyStreamTest, ReadKeyCodeSplitsExtendedWordsThroughThePushBackSlot) {
  auto put = [](std::uint16_t word) {
    const std::uint16_t tail = pc::Peek16(pc::bios::kDataSegment, bda::kKeyTail);
    pc::Poke16(pc::bios::kDataSegment, tail, word);
    pc::Poke16(pc::bios::kDataSegment, bda::kKeyTail, static_cast<std::uint16_t>(tail + 2 >= bda::kKeyBufferEnd ? bda::kKeyBufferStart : tail + 2));
  };
  biosKeyboard = false;
  put(0x5700 | 170);  // made by the hook
  put(0x4800);        // Up
  put(0x48E0);        // grey Up from an enhanced BIOS
  put(0x1E61);        // a
  put(0x57C0);        // scan 87 with a character just outside the hook's range
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 170);
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 0x48);
  EXPECT_EQ(ReadKeyCode(), 0xE0);
  EXPECT_EQ(ReadKeyCode(), 0x48);
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0xC0);
  EXPECT_FALSE(KeyPending());
  PushBackCode(77);
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(ReadKeyCode(), 77);
  put(0x48E0);
  KeyBuffer key;
  GetKey(key);
  ASSERT_TRUE(key.extended());
  EXPECT_EQ(key.character(), 0xE0);  // the 0xE0 form stays, and counts as extended
  EXPECT_EQ(key.code(), 0x48);
}

TEST_F(KeyStreamTest, TimedWaitsAndFlushing) {
  const pc::Micros start = pc::Now();
  EXPECT_EQ(WaitKeyTimeout(50), 'Y');  // half a second, then the default answer
  EXPECT_GE(pc::Now() - start, 500 * pc::kMillisecond);
  EXPECT_LT(pc::Now() - start, 700 * pc::kMillisecond);
  Type("n");
  EXPECT_EQ(WaitKeyTimeout(500), 'N');
  EXPECT_FALSE(DelayOrKey(20));
  Type("xyz");
  Deliver();
  EXPECT_TRUE(DelayOrKey(20));
  FlushKeys(20);
  EXPECT_FALSE(KeyPending());
}

}  // namespace
}  // namespace zx::screen
