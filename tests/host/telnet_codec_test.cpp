/*
 * Exercises the telnet codec in both directions against in-memory byte queues, with no socket
 * involved. Wire bytes go through Decode, which splits them into user data and the negotiation
 * answers owed to the peer; user bytes go through Encode and Flush, which escape them for the
 * wire. The codec remembers option state and half-read sequences between calls, so a test that
 * needs a clean start builds a new codec. Draining a queue empties it, so each comparison sees
 * what was produced since the last drain.
 */
#include "host/net/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace zx::host::net {
namespace {

using namespace telnet;
using Bytes = std::vector<std::uint8_t>;

// The vector is sized before the pop because its length is what tells Pop how many bytes to take.
Bytes Take(ByteQueue& f) {
  Bytes out(f.Size());
  f.Pop(out);
  return out;
}

// Room for everything a test feeds in one go.
constexpr std::size_t kRoom = 2 << 20;

// Takes ints so that named constants, characters and plain numbers can be mixed in one list
// without narrowing errors; each is cut to its low eight bits.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Fixture {
  TelnetCodec codec;
  ByteQueue data{kRoom}, answers{kRoom};
  // Returns the answers alone and empties that queue. Decoded data stays in `data` and builds up
  // over several calls until a test takes it.
  Bytes Feed(const Bytes& in) {
    codec.Decode(in, data, answers);
    return Take(answers);
  }
};

TEST(TelnetCodec, OpensWithTheClientRequests) {
  Fixture f;
  f.codec.Start(f.answers);
  // Seven requests of three bytes each, in a fixed order: three options asked of the server, then
  // four offered by the client.
  EXPECT_EQ(Take(f.answers), B({kIac, kDo, kBinary, kIac, kDo, kSga, kIac, kDo, kEcho, kIac, kWill, kBinary,
                                kIac, kWill, kSga, kIac, kWill, kTtype, kIac, kWill, kNaws}));
  // The server agreeing to what was asked is not answered again; NAWS then sends the size.
  EXPECT_EQ(f.Feed(B({kIac, kWill, kEcho, kIac, kDo, kBinary})), Bytes{});
  EXPECT_TRUE(f.codec.RemoteEchoes());
  EXPECT_TRUE(f.codec.BinaryToNet());
  // NAWS was already offered by Start, so the server's DO brings no second WILL, just the size.
  // Width and height are two bytes each, high byte first: 80 is 0, 80 and 24 is 0, 24.
  EXPECT_EQ(f.Feed(B({kIac, kDo, kNaws})), B({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe}));
}

TEST(TelnetCodec, AnswersFreshRequestsPerOption) {
  struct Case {
    Bytes request;
    Bytes answer;
  } cases[] = {
      {B({kIac, kDo, kTtype}), B({kIac, kWill, kTtype})},
      {B({kIac, kDo, kEcho}), B({kIac, kWont, kEcho})},  // we never echo
      {B({kIac, kWill, kEcho}), B({kIac, kDo, kEcho})},
      {B({kIac, kWill, kSga}), B({kIac, kDo, kSga})},
      {B({kIac, kWill, 99}), B({kIac, kDont, 99})},
      {B({kIac, kDo, 99}), B({kIac, kWont, 99})},
      {B({kIac, kWont, kEcho}), Bytes{}},  // already off
      {B({kIac, kDont, kNaws}), Bytes{}},
      {B({kIac, 241, kIac, 249}), Bytes{}},  // NOP, GA
  };
  // Start is not called here, so every option begins switched off and each request counts as new.
  // A codec shared between cases would remember the earlier answers and stay silent.
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Feed(c.request), c.answer);
    EXPECT_TRUE(f.data.Empty());
  }
}

TEST(TelnetCodec, EndlessNegotiationIsAnsweredOnlyOnChange) {
  Fixture f;
  Bytes flood;
  const Bytes round = B({kIac, kDo, kSga, kIac, kWill, kEcho, kIac, kDo, 77});
  for (int i = 0; i < 10000; ++i) flood.insert(flood.end(), round.begin(), round.end());
  // The bound is 30006 bytes: three for SGA, three for ECHO and three for each of the 10000
  // refusals. The repeated DO SGA and WILL ECHO add nothing, because those options are already on.
  const Bytes answers = f.Feed(flood);
  // One WILL SGA, one DO ECHO, and WONT 77 for each refused request: never more than was asked.
  EXPECT_LE(answers.size(), 3 + 3 + 3 * 10000);
  const Bytes first = Bytes(answers.begin(), answers.begin() + 9);
  EXPECT_EQ(first, B({kIac, kWill, kSga, kIac, kDo, kEcho, kIac, kWont, 77}));
  // Flip-flopping an option costs one answer per change, so the peer pays as much as we do.
  Fixture g;
  Bytes flips;
  const Bytes flip = B({kIac, kWill, kEcho, kIac, kWont, kEcho});
  for (int i = 0; i < 1000; ++i) flips.insert(flips.end(), flip.begin(), flip.end());
  // Each round holds two changes, on and off, and each change costs a three-byte answer: 1000
  // rounds give 6000 bytes.
  EXPECT_EQ(g.Feed(flips).size(), 2 * 3 * 1000u);
  EXPECT_TRUE(g.data.Empty());
}

TEST(TelnetCodec, TerminalTypeAndWindowSize) {
  Fixture f;
  // Feeding this first drains the WILL TTYPE, so the next comparison holds the subnegotiation
  // alone.
  f.Feed(B({kIac, kDo, kTtype}));
  EXPECT_EQ(f.Feed(B({kIac, kSb, kTtype, kTtypeSend, kIac, kSe})),
            Cat(Cat(B({kIac, kSb, kTtype, kTtypeIs}), S("ANSI")), B({kIac, kSe})));
  // A size byte of 255 is doubled inside the subnegotiation.
  TelnetCodec wide(TelnetSettings{"ANSI", 80, 255});
  ByteQueue d{kRoom}, a{kRoom};
  const Bytes doNaws = B({kIac, kDo, kNaws});
  wide.Decode(doNaws, d, a);
  // Without Start, the DO is a fresh request, so WILL NAWS comes before the size. The height 255
  // is sent as 0, 255, 255, since a single 255 would read as the start of a command.
  EXPECT_EQ(Take(a), B({kIac, kWill, kNaws, kIac, kSb, kNaws, 0, 80, 0, 255, 255, kIac, kSe}));
}

TEST(TelnetCodec, DataWithIacAndLineEndsSurvivesAnySplit) {
  const Bytes wire = Cat(Cat(S("ab"), B({kIac, kIac, 'c', '\r', 0, 'd', '\r', '\n', kIac, kDo, kSga})),
                         Cat(B({kIac, kSb, kTtype, kTtypeSend, kIac, kSe}), S("e\r")));
  // The doubled IAC becomes one 0xFF, CR NUL becomes a bare CR, CR LF stays as it is, and both
  // commands vanish. The CR that ends the input is delivered at once instead of being held for the
  // byte after it.
  const Bytes expected = Cat(S("ab"), B({0xFF, 'c', '\r', 'd', '\r', '\n', 'e', '\r'}));
  Fixture whole;
  whole.codec.Decode(wire, whole.data, whole.answers);
  EXPECT_EQ(Take(whole.data), expected);
  const Bytes wholeAnswers = Take(whole.answers);
  // The wire is 21 bytes, so the cut falls at 20 places, including between IAC and its command,
  // inside the subnegotiation and between CR and NUL. Both data and answers must match the uncut
  // run.
  for (std::size_t cut = 1; cut < wire.size(); ++cut) {
    Fixture f;
    f.codec.Decode(std::span(wire).first(cut), f.data, f.answers);
    f.codec.Decode(std::span(wire).subspan(cut), f.data, f.answers);
    EXPECT_EQ(Take(f.data), expected) << "cut at " << cut;
    EXPECT_EQ(Take(f.answers), wholeAnswers) << "cut at " << cut;
  }
}

TEST(TelnetCodec, BinaryModePassesCarriageReturnsUntouched) {
  Fixture f;
  // WILL BINARY covers the direction from the peer to us. Outside this mode the NUL after the CR
  // would be dropped.
  f.Feed(B({kIac, kWill, kBinary}));
  f.Feed(B({'\r', 0, '\r', 'x'}));
  EXPECT_EQ(Take(f.data), B({'\r', 0, '\r', 'x'}));
}

TEST(TelnetCodec, MegabyteOfDoubledIacIsHalfAMegabyteOfData) {
  Fixture f;
  f.codec.Decode(B({kIac, kWill, kBinary}), f.data, f.answers);
  const Bytes flood(1 << 20, kIac);
  f.codec.Decode(flood, f.data, f.answers);
  const Bytes got = Take(f.data);
  EXPECT_EQ(got.size(), (1u << 20) / 2);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(TelnetCodec, SubnegotiationThatNeverEndsIsSwallowedInBoundedSpace) {
  Fixture f;
  f.codec.Decode(S("before"), f.data, f.answers);
  f.codec.Decode(B({kIac, kSb, kTtype}), f.data, f.answers);
  const Bytes junk(1 << 20, 'x');
  // None of this may show up as data or trigger an answer, because the terminal type request
  // counts once IAC SE closes it.
  f.codec.Decode(junk, f.data, f.answers);
  EXPECT_EQ(Take(f.data), S("before"));
  EXPECT_TRUE(Take(f.answers).empty());
  // When it does end, data flows again.
  f.codec.Decode(Cat(B({kIac, kSe}), S("after")), f.data, f.answers);
  EXPECT_EQ(Take(f.data), S("after"));
}

TEST(TelnetCodec, EncodeDoublesIacAndStuffsCarriageReturn) {
  struct Case {
    Bytes in;
    bool flushAtEnd;
    Bytes out;
  } cases[] = {
      {B({'a', kIac, 'b'}), false, B({'a', kIac, kIac, 'b'})},
      {B({'\r', 'x'}), false, B({'\r', 0, 'x'})},
      {B({'\r', '\n'}), false, B({'\r', '\n'})},
      {B({'\r'}), true, B({'\r', 0})},
      {B({'\r', '\r', '\n'}), false, B({'\r', 0, '\r', '\n'})},
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    ByteQueue out{kRoom};
    // Whether a CR needs a NUL depends on the byte after it, so state carries from one call to the
    // next. In CR CR LF the first CR gets a NUL and the second pairs with the LF. Flush settles a
    // CR that has nothing after it.
    for (std::uint8_t b : c.in) codec.Encode(b, out);
    if (c.flushAtEnd) codec.Flush(out);
    EXPECT_EQ(Take(out), c.out);
  }
  // In binary mode a CR is sent alone.
  TelnetCodec binary;
  ByteQueue d{kRoom}, a{kRoom}, out{kRoom};
  // DO BINARY covers the direction we send in, unlike the WILL used in the decoding tests.
  binary.Decode(B({kIac, kDo, kBinary}), d, a);
  binary.Encode('\r', out);
  binary.Flush(out);
  EXPECT_EQ(Take(out), B({'\r'}));
}

TEST(TelnetCodec, EncodingARunGivesWhatOneByteAtATimeGives) {
  const Bytes in = Cat(Cat(S("ab\r\ncd"), B({kIac, 'e', '\r'})), Cat(S("\rf"), B({kIac, kIac, '\r'})));
  Bytes want;
  {
    TelnetCodec codec;
    ByteQueue out{kRoom};
    for (std::uint8_t b : in) codec.Encode(b, out);
    // The input ends in CR and Flush is not called, so the runs below must leave that last CR in
    // the same state as this one.
    want = Take(out);
  }
  // Cut into pieces of every length, so a CR or an IAC falls at every place of a piece.
  for (std::size_t piece = 1; piece <= in.size(); ++piece) {
    TelnetCodec codec;
    ByteQueue out{kRoom};
    for (std::size_t at = 0; at < in.size(); at += piece) {
      const auto part = std::span<const std::uint8_t>(in).subspan(at, std::min(piece, in.size() - at));
      // The return value counts input bytes taken, not bytes queued, which can be more after
      // escaping.
      EXPECT_EQ(codec.Encode(part, out, kRoom), part.size()) << piece;
    }
    EXPECT_EQ(Take(out), want) << piece;
  }
  // The limit: bytes are taken while less than it waits, each as Encode alone would take it.
  TelnetCodec codec;
  ByteQueue out{kRoom};
  // With nothing waiting, 'a' is taken and one byte waits; that is below 2, so the IAC is taken
  // too and three bytes wait. The limit can thus be overshot by an escape, and the call still
  // returns 2.
  EXPECT_EQ(codec.Encode(B({'a', kIac, 'b', 'c'}), out, 2), 2u);  // 'a', then the IAC doubled
  EXPECT_EQ(Take(out), B({'a', kIac, kIac}));
  EXPECT_EQ(codec.Encode(S("xyz"), out, 2), 2u);
  EXPECT_EQ(Take(out), S("xy"));
}

}  // namespace
}  // namespace zx::host::net
