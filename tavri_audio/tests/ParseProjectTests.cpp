/*
 * Table-driven tests that feed JSON documents to parseProject and check either the Project model
 * it builds or the exception it throws. The first test pairs each document with a lambda that
 * asserts on the parsed result. The second pairs each broken document with an exception family,
 * the json library's exception id and a message, and expectError works out which catch clause
 * fired. The helpers doc and withTrack only build json values, so every document is parsed when
 * its case table is built, before parseProject runs on it.
 */
#include "tavri_audio/model/ParseProject.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using TR::Audio::parseProject;
using TR::Audio::Project;

// Parses eagerly, so malformed text here would throw while the case vector is being built, outside
// any SCOPED_TRACE; case texts must therefore be valid JSON.
json doc (const char* text) { return json::parse (text); }

// One complete track whose members all have the right types. It is reused where a case needs
// tracks to be present but is testing something else, such as id order.
const char* validTrack = R"({"name": "Lead", "volume": 0.5, "trackOrder": 1, "musicianName": "Ann",
                            "instrument": "Bass", "regions": [{"source": "s1", "start_time": 10, "length": 20,
                            "offset": -5, "name": "r1"}]})";

// Wraps one track text as the track with id "t" under a fixed, valid project header, so a case
// only varies the track's own members.
json withTrack (const std::string& track)
{
    // The track text is pasted verbatim between the header and the closing braces, so it must
    // itself be a complete JSON value.
    return json::parse (R"({"project": {"name": "Demo", "sample_rate": 44100, "length": 100}, "tracks": {"t": )" + track + "}}");
}

// One positive case: a label for SCOPED_TRACE, the input document, and assertions run on the
// Project that parseProject returns.
struct ModelCase
{
    const char* what;
    json document;
    std::function<void (const Project&)> check;
};

TEST (ParseProject, ReadsDocumentsIntoTheModel)
{
    const std::vector<ModelCase> cases {
        { "whole document",
          doc (R"({"project": {"name": "Dëmo", "sample_rate": 44100.5, "length": 1000, "extra": 1}, "extra": [1],
                  "tracks": {"b": {"name": "Lead", "volume": 0.5, "trackOrder": 1, "musicianName": "Ann",
                  "instrument": "Bass", "x": true, "regions": [{"source": "s1", "start_time": 10, "length": 20,
                  "offset": -5, "name": "r1", "y": null}]}}})"),
          [] (const Project& p) {
              // The name contains a non-ASCII character, so this checks that UTF-8 text comes
              // through unchanged. The unknown members "extra", "x" and "y" at every level must
              // not stop the parse.
              EXPECT_EQ (p.name, "Dëmo");
              // A fractional rate must stay fractional; this check fails if sampleRate is
              // truncated to an integer.
              EXPECT_EQ (p.sampleRate, 44100.5);
              EXPECT_EQ (p.length, 1000);
              // The document has no format member, so wav is what parseProject is expected to give
              // by default.
              EXPECT_EQ (p.format, TR::Audio::Format::wav);
              ASSERT_EQ (p.tracks.size(), 1u);
              // at throws if the id is absent, so a missing track fails loudly instead of yielding
              // a default track to compare against.
              const auto& t = p.tracks.at ("b");
              EXPECT_EQ (t.name, "Lead");
              EXPECT_FLOAT_EQ (t.volume, 0.5f);
              EXPECT_EQ (t.trackOrder, 1);
              EXPECT_EQ (t.musicianName, "Ann");
              EXPECT_EQ (t.instrument, "Bass");
              ASSERT_EQ (t.regions.size(), 1u);
              const auto& r = t.regions[0];
              EXPECT_EQ (r.source, "s1");
              EXPECT_EQ (r.startTime, 10);
              EXPECT_EQ (r.length, 20);
              // A negative offset is accepted and stored exactly as read.
              EXPECT_EQ (r.offset, -5);
              EXPECT_EQ (r.name, "r1");
          } },
        { "tracks as an array are keyed by index",
          doc ((std::string (R"({"project": {"name": "D", "sample_rate": 48000, "length": 0}, "tracks": [)") + validTrack + "," + validTrack + "]}").c_str()),
          [] (const Project& p) {
              ASSERT_EQ (p.tracks.size(), 2u);
              // An array of tracks gets the element indices as string ids: "0" for the first
              // element, "1" for the second.
              EXPECT_EQ (p.tracks.begin()->first, "0");
              EXPECT_EQ (std::next (p.tracks.begin())->first, "1");
          } },
        { "track ids iterate in code-point order",
          doc ((std::string (R"({"project": {"name": "D", "sample_rate": 48000, "length": 0}, "tracks": {"9": )") + validTrack + R"(, "10": )" + validTrack + R"(, "B": )" + validTrack + R"(, "a": )" + validTrack + "}}").c_str()),
          [] (const Project& p) {
              // The map's own iteration order is collected here. "10" comes before "9" because ids
              // compare character by character, not by numeric value, and "B" (66) comes before
              // "a" (97).
              std::vector<juce::String> order;
              for (const auto& [id, track] : p.tracks)
                  order.push_back (id);
              EXPECT_EQ (order, (std::vector<juce::String> { "10", "9", "B", "a" }));
          } },
        { "the longest length a project has is no error (12 h at 48 kHz)",
          doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": 2147483647}, "tracks": {}})"),
          [] (const Project& p) { EXPECT_EQ (p.length, 2147483647); } },
        { "tracks null means none",
          doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": 5}, "tracks": null})"),
          [] (const Project& p) { EXPECT_TRUE (p.tracks.empty()); } },
        { "typed-read conversions",
          withTrack (R"({"name": "", "volume": true, "trackOrder": 2.9, "musicianName": "", "instrument": "",
                        "regions": [{"source": "", "start_time": -1.5, "length": 4294967297, "offset": false, "name": ""}]})"),
          [] (const Project& p) {
              // Typed reads convert rather than reject: true reads as volume 1.0, 2.9 truncates to
              // 2, -1.5 truncates toward zero to -1, 4294967297 keeps only its low 32 bits, and
              // false reads as 0.
              const auto& t = p.tracks.at ("t");
              EXPECT_FLOAT_EQ (t.volume, 1.0f);
              EXPECT_EQ (t.trackOrder, 2);
              EXPECT_EQ (t.regions[0].startTime, -1);
              EXPECT_EQ (t.regions[0].length, 1); // low 32 bits of 2^32 + 1
              EXPECT_EQ (t.regions[0].offset, 0);
          } },
        { "regions null, and regions as an object in key order",
          doc ((std::string (R"({"project": {"name": "D", "sample_rate": 48000, "length": 0}, "tracks": {"a": {"name": "", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": null},
                 "b": {"name": "", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": {"y": {"source": "2", "start_time": 0, "length": 1, "offset": 0, "name": ""}, "x": {"source": "1", "start_time": 0, "length": 1, "offset": 0, "name": ""}}}}})")).c_str()),
          [] (const Project& p) {
              // A null regions member gives an empty list, the same way a null tracks member gives
              // no tracks.
              EXPECT_TRUE (p.tracks.at ("a").regions.empty());
              const auto& regions = p.tracks.at ("b").regions;
              ASSERT_EQ (regions.size(), 2u);
              // Regions given as an object follow key order ("x" before "y"), not document order,
              // so source "1" comes first.
              EXPECT_EQ (regions[0].source, "1");
              EXPECT_EQ (regions[1].source, "2");
          } },
    };

    // Every case runs under its own trace label, so a failed expectation names the case it came
    // from.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check (parseProject (c.document));
    }
}

// The exception family a broken document should raise; each value matches exactly one catch clause
// in expectError.
enum class Kind
{
    typeError,
    outOfRange,
    lengthError,
    // Stands for std::out_of_range, which is a different type from the json library's out_of_range
    // used by outOfRange.
    rangeError
};

struct ErrorCase
{
    const char* what;
    json document;
    Kind kind;
    int id; ///< json exception id, 0 for std exceptions
    // For typeError this must equal the whole text after the library's
    // "[json.exception.type_error.N] " prefix; for every other kind it only has to appear
    // somewhere in what().
    std::string message;
};

// Fails the test if parseProject returns normally. An exception of any other type is not caught
// here, so it ends the whole test rather than just this case.
void expectError (const ErrorCase& c)
{
    SCOPED_TRACE (c.what);
    try
    {
        parseProject (c.document);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << "no exception";
    }
    catch (const json::type_error& e)
    {
        EXPECT_EQ (c.kind, Kind::typeError);
        EXPECT_EQ (e.id, c.id);
        // An exact match: the type error must reach the caller with the library's own text,
        // without any wrapping by parseProject.
        EXPECT_EQ (std::string (e.what()), "[json.exception.type_error." + std::to_string (c.id) + "] " + c.message);
    }
    catch (const json::out_of_range& e)
    {
        EXPECT_EQ (c.kind, Kind::outOfRange);
        EXPECT_EQ (e.id, c.id);
        // Matched as a substring, so any context placed around the key name still passes.
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const std::length_error& e)
    {
        EXPECT_EQ (c.kind, Kind::lengthError);
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ (c.kind, Kind::rangeError);
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
}

// Besides the library's own errors, parseProject raises std errors for out-of-range values.
// 2147483648 is 2^31, which wraps to -2147483648 as a 32-bit int and is then rejected as negative.
// 1e40 is beyond the largest float (about 3.4e38), so volume is too large. 1e300 fits no int, so
// trackOrder is too large.
TEST (ParseProject, RejectsBrokenDocumentsWithTheLibrarysErrors)
{
    // A member read with the wrong type gives id 302, naming both the expected and the actual
    // type. Indexing by key into something that is not an object gives 305, whether it is a
    // region, the project or the top level. A missing required member gives 403 with the key's
    // name.
    const std::vector<ErrorCase> cases {
        { "boolean sample rate", doc (R"({"project": {"name": "D", "sample_rate": true, "length": 1}, "tracks": {}})"),
          Kind::typeError, 302, "type must be number, but is boolean" },
        { "string length", doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": "100"}, "tracks": {}})"),
          Kind::typeError, 302, "type must be number, but is string" },
        { "numeric name", doc (R"({"project": {"name": 5, "sample_rate": 48000, "length": 1}, "tracks": {}})"),
          Kind::typeError, 302, "type must be string, but is number" },
        { "null volume", withTrack (R"({"name": "", "volume": null, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": []})"),
          Kind::typeError, 302, "type must be number, but is null" },
        { "array musician", withTrack (R"({"name": "", "volume": 1, "trackOrder": 0, "musicianName": [], "instrument": "", "regions": []})"),
          Kind::typeError, 302, "type must be string, but is array" },
        { "region that is a number", withTrack (R"({"name": "", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": [3]})"),
          Kind::typeError, 305, "cannot use operator[] with a string argument with number" },
        { "project that is an array", doc (R"({"project": [], "tracks": {}})"),
          Kind::typeError, 305, "cannot use operator[] with a string argument with array" },
        { "top level that is a string", doc (R"("hello")"),
          Kind::typeError, 305, "cannot use operator[] with a string argument with string" },
        { "missing project", doc (R"({"tracks": {}})"), Kind::outOfRange, 403, "key 'project' not found" },
        { "missing tracks", doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": 1}})"),
          Kind::outOfRange, 403, "key 'tracks' not found" },
        { "missing region offset", withTrack (R"({"name": "", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": [{"source": "", "start_time": 0, "length": 1, "name": ""}]})"),
          Kind::outOfRange, 403, "key 'offset' not found" },
        { "missing regions", withTrack (R"({"name": "", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": ""})"),
          Kind::outOfRange, 403, "key 'regions' not found" },
        { "negative length", doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": -1}, "tracks": {}})"),
          Kind::lengthError, 0, "negative" },
        { "length wrapping below zero", doc (R"({"project": {"name": "D", "sample_rate": 48000, "length": 2147483648}, "tracks": {}})"),
          Kind::lengthError, 0, "negative (-2147483648 samples)" },
        { "zero sample rate", doc (R"({"project": {"name": "D", "sample_rate": 0, "length": 1}, "tracks": {}})"),
          Kind::rangeError, 0, "sample rate" },
        { "float too large for any int", withTrack (R"({"name": "", "volume": 1, "trackOrder": 1e300, "musicianName": "", "instrument": "", "regions": []})"),
          Kind::rangeError, 0, "\"trackOrder\" is too large" },
        { "volume beyond float", withTrack (R"({"name": "", "volume": 1e40, "trackOrder": 0, "musicianName": "", "instrument": "", "regions": []})"),
          Kind::rangeError, 0, "\"volume\" is too large" },
    };

    // Each case runs in its own expectError call under its own trace, so a case that returns
    // normally is reported and the loop goes on to the next one.
    for (const auto& c : cases)
        expectError (c);
}
} // namespace
