// Settings files as a hostile user or a foreign writer leaves them: what the reader answers, and
// what the writer does with the file. Python's plistlib makes the fixtures and judges the results,
// one run for each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "tests/prefs/WriterError.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

// Writes every fixture into the folder given as argv[1].
const char* const kFixtures = R"PY(
import datetime, os, pickle, plistlib, sys
out = sys.argv[1]
def put(name, data):
    open(os.path.join(out, name), 'wb').write(data)

def binary(objects, top=0):
    # A binary property list from encoded objects, with 4-byte offsets and references.
    body, offsets = b'bplist00', []
    for o in objects:
        offsets.append(len(body))
        body += o
    table = len(body)
    body += b''.join(x.to_bytes(4, 'big') for x in offsets)
    return body + bytes(6) + bytes([4, 4]) + len(objects).to_bytes(8, 'big') + \
        top.to_bytes(8, 'big') + table.to_bytes(8, 'big')

def ref(i):
    return i.to_bytes(4, 'big')

# The key set to true, and under "deep" 200,000 (XML) or 100,000 (binary) nested arrays.
n = 200000
put('deep.xml', b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
    b'<key>defaultCopyIsShell</key><true/><key>deep</key>' + b'<array>' * n + b'</array>' * n +
    b'</dict></plist>\n')
n = 100000
key = b'defaultCopyIsShell'
objects = [b'\xd2' + ref(1) + ref(3) + ref(2) + ref(4), b'\x5f\x10' + bytes([len(key)]) + key,
           b'\x09', b'\x54deep']
objects += [b'\xa1' + ref(5 + i) for i in range(n)] + [b'\xa0']
put('deep.bplist', binary(objects))
# 1,000,000 keys, some 47 MB.
put('million.xml', b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n' +
    b''.join(b'<key>k%07d</key><integer>%d</integer>\n' % (i, i) for i in range(1000000)) +
    b'<key>defaultCopyIsShell</key><true/></dict></plist>\n')

xml = plistlib.dumps({'defaultCopyIsShell': True})
put('bom.xml', b'\xef\xbb\xbf' + xml)
put('utf16.xml', xml.decode().replace('UTF-8', 'UTF-16').encode('utf-16'))

# Values that the writer must carry over exactly, in each encoding that can hold them.
exotic = {
    'u64max': 2**64 - 1, 'u63': 2**63, 'i64min': -2**63, 'i64max': 2**63 - 1,
    'year1': datetime.datetime(1, 1, 1), 'old': datetime.datetime(1900, 7, 14, 3, 4, 5),
    'future': datetime.datetime(2100, 2, 28, 23, 59, 59),
    'last': datetime.datetime(9999, 12, 31, 23, 59, 59),
    'negzero': -0.0, 'inf': float('inf'), 'ninf': float('-inf'), 'denormal': 5e-324,
    'third': 1 / 3, 'astral \U0001F600 key': '\u00e9\U0001F600\ufffd', 'amp': '<&>]]>',
    'data': bytes(range(256)) * 3, 'empty': b'', 'nested': {'a': [[], {}, [1, [2.5]]]},
}
binary_only = {'cr': 'a\rb\r\nc\n', 'tab\tkey': '\t'}
pickle.dump((exotic, binary_only), open(os.path.join(out, 'expected.pickle'), 'wb'))
put('exotic.bplist', plistlib.dumps(dict(exotic, **binary_only, defaultCopyIsShell=False),
                                    fmt=plistlib.FMT_BINARY))
put('exotic.xml', plistlib.dumps(dict(exotic, defaultCopyIsShell=False)))
put('control.bplist', plistlib.dumps({'defaultCopyIsShell': True, 'ctl': 'a\x01b'},
                                     fmt=plistlib.FMT_BINARY))
put('nul.bplist', plistlib.dumps({'defaultCopyIsShell': True, 'nul\x00key': 1},
                                 fmt=plistlib.FMT_BINARY))
put('uid.bplist', plistlib.dumps({'defaultCopyIsShell': True, 'uid': plistlib.UID(7)},
                                 fmt=plistlib.FMT_BINARY))
)PY";

// Reads every result back from the folder given as argv[1]; prints what differs.
const char* const kJudge = R"PY(
import math, os, pickle, plistlib, sys
exotic, binary_only = pickle.load(open(sys.argv[2], 'rb'))
def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
for name, expected in (('exotic.bplist', dict(exotic, **binary_only)), ('exotic.xml', exotic)):
    data = open(os.path.join(sys.argv[1], name), 'rb').read()
    value = plistlib.loads(data, fmt=plistlib.FMT_XML)
    if value.pop('defaultCopyIsShell') is not True:
        print(name, 'key not set')
    for k in sorted(set(expected) | set(value)):
        if k not in value or k not in expected or not same(value[k], expected[k]):
            print(name, repr(k), repr(value.get(k)), repr(expected.get(k)))
print('judged')
)PY";

class HostileSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir;
    ProcessResult r = python(kFixtures, "", {fixtures_->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static void TearDownTestSuite() { delete fixtures_; }

  void SetUp() override {
    posix::UserDatabase::useEntryWithHome(home_.path());
    makeDirs(folder());
  }
  void TearDown() override { posix::UserDatabase::useSystem(); }

  std::string folder() const { return home_ / "Library/Application Support/Trovik"; }
  std::string file() const { return folder() + "/settings.plist"; }
  void install(const std::string& fixture) { install_from(*fixtures_ / fixture); }
  void install_from(const std::string& path) {
    std::filesystem::remove(file());
    std::filesystem::copy_file(path, file());
  }
  static std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
  }

  static TempDir* fixtures_;
  TempDir home_;
};
TempDir* HostileSettingsTest::fixtures_ = nullptr;

// Files that the reader must answer for without crashing, hanging or running out of memory, and
// that the writer must refuse to replace, because they may be good files it cannot take in whole:
// the file stays byte for byte.
TEST_F(HostileSettingsTest, FilesBeyondTheBoundsReadFalseAndAreNotReplaced) {
  for (const char* fixture : {"deep.xml", "deep.bplist", "million.xml"}) {
    install(fixture);
    std::optional<std::string> before = readFile(file());
    EXPECT_FALSE(CopyPreferences::defaultCopyIsShell()) << fixture;
    auto error = writerError(false);
    ASSERT_TRUE(error) << fixture;
    EXPECT_EQ(error->code(), NSFileReadTooLargeError) << fixture;
    EXPECT_EQ(readFile(file()), before) << fixture;
  }
  // A sparse file of a terabyte: not read at all.
  std::filesystem::remove(file());
  writeFile(file(), "");
  ASSERT_EQ(::truncate(file().c_str(), off_t{1} << 40), 0);
  EXPECT_FALSE(CopyPreferences::defaultCopyIsShell());
  auto error = writerError(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileReadTooLargeError);
  EXPECT_EQ(std::filesystem::file_size(file()), std::uintmax_t{1} << 40);
}

// A FIFO is no settings file: the reader answers false at once, and the writer replaces it.
TEST_F(HostileSettingsTest, AFifoReadsFalseAndIsReplaced) {
  std::filesystem::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);  // opening it to read would block
  EXPECT_FALSE(CopyPreferences::defaultCopyIsShell());
  EXPECT_FALSE(writerError(true));
  EXPECT_TRUE(std::filesystem::is_regular_file(file()));
  EXPECT_TRUE(CopyPreferences::defaultCopyIsShell());
}

// Judges the writer's results against plistlib: argv[1] the fixtures, argv[2] the files the writer
// left. Every file it wrote holds the key set to true and every other key as plistlib read it
// before (a file plistlib could not read, or whose root was no dictionary, holds the key alone).
const char* const kJudgeWrites = R"PY(
import datetime, math, os, pickle, plistlib, sys
fixtures, results = sys.argv[1], sys.argv[2]
expected = pickle.load(open(os.path.join(fixtures, 'expected.pickle'), 'rb'))
KEY = 'defaultCopyIsShell'
def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and
                                                     math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
judged = 0
for line in open(os.path.join(fixtures, 'manifest')):
    name, outcome, _ = line.rstrip('\n').split('\t')
    if not os.path.exists(os.path.join(results, name)):
        continue
    judged += 1
    after = plistlib.loads(open(os.path.join(results, name), 'rb').read(), fmt=plistlib.FMT_XML)
    if name in expected:
        before = expected[name]
    else:
        try:
            before = plistlib.loads(open(os.path.join(fixtures, name), 'rb').read())
        except Exception:
            before = None
    if outcome == 'carried' and not isinstance(before, dict):
        print(name, 'plistlib did not read it')
    if not isinstance(before, dict) or outcome == 'replaced':
        before = {}
    if after.get(KEY) is not True:
        print(name, 'key not set')
    before = {k: v for k, v in before.items() if k != KEY}
    after = {k: v for k, v in after.items() if k != KEY}
    if not same(before, after):
        print(name, repr(before)[:300], '->', repr(after)[:300])
print('judged', judged)
)PY";

// The table of settings files (tests/prefs/settings_fixtures.py), each set by the containing
// application's writer as a user runs it, `trovik-host settings set-shell true`: what plistlib
// reads is carried over exactly, or the command fails saying why and the file stays byte for byte;
// only a file that is no property list is replaced.
TEST_F(HostileSettingsTest, WhatPlistlibReadsIsCarriedOverOrTheFileIsKept) {
  TempDir table, results;
  ProcessResult made =
      run({"python3", std::string(TROVIK_SOURCE_DIR) + "/tests/prefs/settings_fixtures.py",
           table.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::istringstream manifest(readFile(table / "manifest").value_or(""));
  std::string line;
  std::map<std::string, int> outcomes;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, outcome;
    long code = 0;
    fields >> name >> outcome >> code;
    SCOPED_TRACE(name);
    install_from(table / name);
    std::optional<std::string> before = readFile(file());
    bool query = CopyPreferences::defaultCopyIsShell();
    ProcessResult set = run({TROVIK_HOST_BINARY, "--json", "--user-home", home_.path(), "settings",
                             "set-shell", "true"});
    ASSERT_TRUE(set.exitCode == 0 || set.exitCode == 1) << set.err;
    nlohmann::json report = nlohmann::json::parse(set.out);
    bool failed = set.exitCode == 1;
    EXPECT_EQ(report["error"].is_null(), !failed) << set.out;
    std::string message = failed ? report["error"]["message"].get<std::string>() : "";
    if (failed) {
      EXPECT_EQ(readFile(file()), before) << message;
      EXPECT_NE(report["error"]["code"], NSFileReadCorruptFileError) << message;
      // The reason worded once, not a description wrapped in another: the sentence before the
      // first parenthesis does not come again inside it.
      std::size_t paren = message.find(" (");
      std::size_t start = paren == std::string::npos ? 0 : message.rfind(". ", paren);
      start = start == std::string::npos ? 0 : start + 2;
      if (paren != std::string::npos) {
        EXPECT_EQ(message.find(message.substr(start, paren - start), paren), std::string::npos)
            << message;
      }
      EXPECT_EQ(report["settings"]["defaultCopyIsShell"], query) << message;
    } else {
      EXPECT_EQ(report["settings"]["defaultCopyIsShell"], true);
      std::filesystem::copy_file(file(), results / name);
    }
    if (outcome == "carried") {
      EXPECT_TRUE(query);
      EXPECT_FALSE(failed) << message;
    } else if (outcome == "refused") {
      // A file read whole but not writable as XML still answers queries.
      EXPECT_EQ(query, code == NSPropertyListWriteInvalidError);
      ASSERT_TRUE(failed);
      EXPECT_EQ(report["error"]["code"], code) << message;
      EXPECT_NE(message.find("left as it was"), std::string::npos) << message;
    } else if (outcome == "replaced") {
      EXPECT_FALSE(query);
      EXPECT_FALSE(failed) << message;
    }
    ++outcomes[outcome + (failed ? " failed" : " written")];
  }
  EXPECT_GE(outcomes["carried written"], 20);
  EXPECT_GE(outcomes["refused failed"], 15);
  EXPECT_GE(outcomes["any written"] + outcomes["any failed"], 90);
  ProcessResult judged = python(kJudgeWrites, "", {table.path(), results.path()});
  EXPECT_EQ(judged.out.substr(0, 7), "judged ") << judged.out << judged.err;
  EXPECT_EQ(judged.out.find('\n'), judged.out.size() - 1) << judged.out << judged.err;
}

// The writer and the readers agree on the deepest nesting: 256 containers are written and read
// back, 257 are neither written nor read.
TEST_F(HostileSettingsTest, WriterAndReadersAgreeOnTheDeepestNesting) {
  for (int levels : {256, 257}) {
    PlistValue value = NSArray{};
    for (int k = 1; k < levels; ++k) value = PlistValue(NSArray{std::move(value)});
    std::optional<NSError> writing;
    NSData data;
    try {
      data =
          NSPropertyListSerialization::dataWithPropertyList(value, NSPropertyListXMLFormat_v1_0, 0);
    } catch (const NSError& error) {
      writing = error;
    }
    if (levels == 256) {
      ASSERT_FALSE(writing) << writing->localizedDescription();
      EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(data, 0, nullptr), value);
    } else {
      ASSERT_TRUE(writing);
      EXPECT_EQ(writing->code(), NSPropertyListWriteInvalidError);
      std::string text =
          "<plist>" + repeat("<array>", levels) + repeat("</array>", levels) + "</plist>";
      try {
        NSPropertyListSerialization::propertyListWithData(NSData{text}, 0, nullptr);
        ADD_FAILURE() << "257 containers read";
      } catch (const NSError& error) {
        EXPECT_EQ(error.code(), NSFileReadTooLargeError);
      }
    }
  }
}

TEST_F(HostileSettingsTest, XmlWithAByteOrderMarkOrInUtf16ReadsAsPlistlibReadsIt) {
  for (const char* fixture : {"bom.xml", "utf16.xml"}) {
    install(fixture);
    EXPECT_TRUE(CopyPreferences::defaultCopyIsShell()) << fixture;
  }
}

TEST_F(HostileSettingsTest, TheWriterCarriesEveryValueOverExactlyInEitherEncoding) {
  TempDir results;
  for (const char* fixture : {"exotic.bplist", "exotic.xml"}) {
    install(fixture);
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    ASSERT_FALSE(writerError(true)) << fixture;
    struct stat info;
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << fixture;
    std::filesystem::copy_file(file(), results / fixture);
  }
  ProcessResult r = python(kJudge, "", {results.path(), *fixtures_ / "expected.pickle"});
  EXPECT_EQ(r.out, "judged\n") << r.err;
}

// A value that XML cannot hold as it is: the writer throws and leaves the file as it was, rather
// than write a file that readers reject or read differently.
TEST_F(HostileSettingsTest, AValueXmlCannotHoldStopsTheWriteAndKeepsTheFile) {
  for (const char* fixture : {"control.bplist", "nul.bplist", "uid.bplist"}) {
    install(fixture);
    std::optional<std::string> before = readFile(file());
    EXPECT_TRUE(CopyPreferences::defaultCopyIsShell()) << fixture;
    auto error = writerError(false);
    ASSERT_TRUE(error) << fixture;
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError) << fixture;
    EXPECT_EQ(readFile(file()), before) << fixture;
    EXPECT_TRUE(CopyPreferences::defaultCopyIsShell()) << fixture;
  }
}

}  // namespace
