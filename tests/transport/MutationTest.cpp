// Every valid server answer of these scenarios, cut at every length and with
// every byte flipped in turn, is either read or rejected with an exception;
// nothing crashes, hangs or reads out of bounds (run under AddressSanitizer).
#include <gtest/gtest.h>

#include "ScriptChannel.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RowBuffer.h"

namespace {

// The "parameters" object, its count then one entry per type, each with direction dir; the result
// array it belongs to is closed by the caller with "]}".
std::string Params(const std::vector<int>& types, int dir) {
  std::string s = "{\"parameters\":[" + std::to_string(types.size());
  for (int t : types) s += ",[" + std::to_string(t) + ",0," + std::to_string(dir) + ",0,0,\"p\",0,0,0]";
  return s + "]}";
}

// Keeps embedded zero bytes that building a std::string from the bare pointer would cut, dropping
// only the terminator.
template <size_t N>
std::string Lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// The row inside a data object, prefixed with its byte length.
std::string Result(const std::string& row) {
  return "{\"result\":[{\"data\":[" + std::to_string(row.size()) + "," + row + "]}]}";
}

// A callback that answers with its own argument.
class Echo : public RemoteCallback {
 public:
  nlohmann::json Execute(const nlohmann::json& a) override { return a; }
};

// Reads every parameter back as its kind, streams to their end.
void ReadAll(RemoteCommand& cmd) {
  // Touches every value the way its kind allows, so mutated row bytes are decoded; a stream is
  // drained until Read returns 0.
  for (size_t i = 0; i < cmd.ParameterCount(); ++i) {
    RemoteParameter& p = cmd.Parameter(i);
    switch (p.Kind()) {
      case RemoteValueKind::Stream: {
        std::unique_ptr<TStream> s = p.TakeStream();
        char buf[4096];
        // The s check covers TakeStream returning null, in which case nothing is read.
        while (s && s->Read(buf, sizeof buf) > 0) {
        }
        break;
      }
      case RemoteValueKind::Json: p.GetJson(); break;
      case RemoteValueKind::Int32: case RemoteValueKind::Int64: p.GetInt64(); break;
      case RemoteValueKind::Boolean: p.GetBoolean(); break;
      default: p.GetText();
    }
  }
}

// A name, the bytes the server sends, and the calls the client makes against them.
struct Scenario {
  const char* name;
  std::string answers;  // everything the server sends after the greeting
  std::function<void(RemoteConnection&)> run;
};

// Prepare consumes the prepare answer before the inputs are set, then Execute and ReadAll consume
// the rest.
void Call(RemoteConnection& c, const std::function<void(RemoteCommand&)>& setInputs) {
  auto cmd = c.CreateCommand();
  cmd->SetText("M");
  cmd->Prepare();
  setInputs(*cmd);
  cmd->Execute();
  ReadAll(*cmd);
}

std::vector<Scenario> Scenarios() {
  const std::string connect = "{\"result\":[1,\"P\",3]}";
  // The result array is left open so Params and the closing "]}" can follow.
  const std::string handle = "{\"result\":[{\"handle\":[5]},";
  std::vector<Scenario> list;
  // Seven out parameters decoded from one row; the callback-type parameter 6 is only set to null.
  list.push_back({"every kind out",
                  connect + handle + Params({26, 6, 18, 4, 37, 33, 38}, 2) + "]}" +
                      Result(Lit("\x23" "abc\x64\x7F\xFF\xFF\xFF\x28\x80\0\0\0\0\0\0\0\x60\x40\0\0\0\x07[1,\"x\"]"
                                 "\x10\0\x02zz\xC0")),
                  [](RemoteConnection& c) { Call(c, [](RemoteCommand& cmd) { cmd.Parameter(6).SetNull(); }); }});
  // Callback and metadata requests arrive before the result, which also holds objects other than
  // data.
  list.push_back({"callbacks and metadata",
                  connect + handle + Params({38, 26}, 1) + "]}" + "{\"callback\":[9,[0,1,\"a\"]]}" +
                      "{\"metadata\":[2,{}]}" + "{\"callback\":[3,[0]]}" +
                      "{\"result\":[{\"rows\":[1]},{\"x\":[{}]},{\"data\":[2,\xC0\x20]}]}",
                  [](RemoteConnection& c) {
                    Call(c, [](RemoteCommand& cmd) {
                      cmd.Parameter(0).SetCallback(std::make_shared<Echo>());
                      cmd.Parameter(1).SetText("t");
                    });
                  }});
  // The server asks twice for more of the 70000-byte stream and text, which go out in pieces.
  list.push_back({"stream pieces requested",
                  connect + handle + Params({33, 26, 4}, 1) + "]}" + "{\"more_blob\":[5,1,0,0,0]}" +
                      "{\"more_blob\":[5,2,0,1,0]}" + Result("\xC0\xC0\x60"),
                  [](RemoteConnection& c) {
                    TMemoryStream s(std::string(70000, 's'));
                    Call(c, [&](RemoteCommand& cmd) {
                      cmd.Parameter(0).SetStream(&s, false);
                      cmd.Parameter(1).SetText(std::string(70000, 't'));
                      cmd.Parameter(2).SetBoolean(true);
                    });
                  }});
  // A result stream and a result text whose further pieces arrive as later result answers.
  list.push_back({"lazy result stream and long text",
                  connect + handle + Params({33, 26}, 4) + "]}" + Result(Lit("\x50\0\x02" "ab" "\x08\0\0\0\x09")) +
                      "{\"result\":[{\"data\":[2,cd]}]}" + "{\"result\":[{\"data\":[-1  ,e]}]}" +
                      "{\"result\":[{\"data\":[-3,\xFF\x20\xAC]}]}",
                  [](RemoteConnection& c) { Call(c, [](RemoteCommand&) {}); }});
  // A header block right after the connect answer, and an error answer in place of the result.
  list.push_back({"header block and error answer",
                  connect + std::string("\xB7\0\0\0\x0B\0\0\0\x01zz", 11) + handle + Params({4}, 4) + "]}" +
                      "{\"error\":{\"name\":\"E\",\"code\":3,\"error\":{\"a\":[\"}\"]},\"message\":\"m\"}",
                  [](RemoteConnection& c) { Call(c, [](RemoteCommand&) {}); }});
  return list;
}

void RunOnce(const Scenario& s, const std::string& answers) {
  // The same five bytes SessionTest calls kNoFilters open the script, and 13-byte chunks make
  // reads straddle tokens.
  auto ch = std::make_unique<ScriptChannel>(std::string("\x06\0\0\0\0", 5) + answers, 13);
  // Any std::exception counts as a rejection; only a crash, a hang or an AddressSanitizer report
  // fails.
  try {
    auto c = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), {});
    s.run(*c);
  } catch (const std::exception&) {
    // rejected cleanly
  }
}

TEST(Mutation, ValidScenariosRunToTheEnd) {
  for (const Scenario& s : Scenarios()) {
    auto ch = std::make_unique<ScriptChannel>(std::string("\x06\0\0\0\0", 5) + s.answers);
    ScriptChannel* raw = ch.get();
    auto c = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), {});
    // The error answer makes this scenario throw even unmutated.
    if (std::string(s.name) == "header block and error answer") {
      EXPECT_THROW(s.run(*c), std::exception);
    } else {
      EXPECT_NO_THROW(s.run(*c)) << s.name;
    }
    // A valid script must be consumed to its last byte.
    EXPECT_EQ(raw->Unread(), 0u) << s.name;
  }
}

TEST(Mutation, TruncatedAndFlippedAnswersAreRejectedCleanly) {
  for (const Scenario& s : Scenarios()) {
    // Every strict prefix, from empty upward, is tried.
    for (size_t cut = 0; cut < s.answers.size(); ++cut) RunOnce(s, s.answers.substr(0, cut));
    for (size_t i = 0; i < s.answers.size(); ++i) {
      std::string flipped = s.answers;
      // Each byte is tried fully inverted and again with only its lowest bit changed.
      flipped[i] = static_cast<char>(~flipped[i]);
      RunOnce(s, flipped);
      flipped[i] = static_cast<char>(s.answers[i] ^ 0x01);
      RunOnce(s, flipped);
    }
  }
}

TEST(Mutation, RowsDecodeWithinBounds) {
  // Explicit lengths keep the embedded zero bytes.
  const std::string rows[] = {
      std::string("\x23" "abc\x64\x7F\xFF\xFF\xFF\x28\x80\0\0\0\0\0\0\0\x60\x40\0\0\0\x02[]\x10\0\x02zz\xC0\x02", 30),
      std::string("\x09\0\0\0\x05\x22zz\x00hi\x00\x50\xFF\xFF", 14),
  };
  for (const std::string& valid : rows) {
    std::vector<std::string> variants;
    // cut <= size includes the whole valid row as well.
    for (size_t cut = 0; cut <= valid.size(); ++cut) variants.push_back(valid.substr(0, cut));
    for (size_t i = 0; i < valid.size(); ++i) {
      std::string v = valid;
      v[i] = static_cast<char>(~v[i]);
      variants.push_back(v);
    }
    for (const std::string& v : variants) {
      RowBuffer row;
      row.Reset(v);
      // Up to ten fields; the first exception ends the walk of that variant.
      for (size_t k = 0; k < 10; ++k) {
        try {
          const row::Field& f = row.FieldAt(k);
          // A field the buffer hands out must lie within the bytes given to Reset.
          ASSERT_LE(f.dataOffset + f.dataSize, v.size());
          int64_t n;
          row::FieldInt(v, f, &n);
          row::DecodeText(v.substr(f.dataOffset, f.dataSize));
        } catch (const std::exception&) {
          break;
        }
      }
    }
  }
}

}  // namespace
