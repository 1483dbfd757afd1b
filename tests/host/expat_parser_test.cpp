/*
 * Drives the expat-backed parser through its interfaces: documents go in by Parse and Finish or
 * through a lent buffer, and handlers turn the callbacks into text lines that are compared with an
 * expected list. However a document is cut into pieces, the lines must come out the same. Other
 * tests make the handler fail or throw, feed malformed or hostile documents, and call methods out
 * of order. A parser serves one document: once it has failed or finished, further calls return an
 * error, so each run creates a new one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/object_model.h"
#include "host/expat_parser.h"
#include "host/xml_parser_factory.h"
#include "oqa/xml_parser.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// A type of its own lets the catch clause prove that the very exception thrown by the handler
// arrives, not some other runtime_error.
struct HandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Records every callback as a line; adjacent character data is merged, since where the
// parser splits it depends on the chunks. `react` may fail or throw at a given event.
class RecordingHandler final : public oqa::EmbeddedObject<RecordingHandler, oqa::IXmlHandler> {
public:
    // Attributes come as a half-open range, so begin equals end for an element without any.
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute* begin,
                               const oqa::XmlAttribute* end,
                               const oqa::XmlPosition& position) override {
        std::string line = "start " + std::string(element);
        for (const oqa::XmlAttribute* a = begin; a != end; ++a)
            line += " " + std::string(a->name) + "=" + a->value;
        return Record(line + At(position));
    }
    oqa::result_t EndElement(const char* element, const oqa::XmlPosition& position) override {
        return Record("end " + std::string(element) + At(position));
    }
    // Character data bypasses Record, so react never sees it and its line has no position. The
    // prefix test is enough to recognise a text line, as the others begin with "start " or "end ".
    oqa::result_t Characters(const char* text, std::size_t length) override {
        if (!events.empty() && events.back().starts_with("text "))
            events.back().append(text, length);
        else
            events.push_back("text " + std::string(text, length));
        return oqa::sOk;
    }

    std::vector<std::string> events;
    std::function<oqa::result_t(const std::string&)> react;

private:
    // As the expected lists show, first is the zero-based byte offset of the event and second its
    // line, counted from 1.
    static std::string At(const oqa::XmlPosition& p) {
        return " @" + std::to_string(p.first) + "," + std::to_string(p.second);
    }
    // The line is stored before react runs, so an event that fails or throws is itself the last
    // entry; the failure tests rely on this to show that nothing followed it. With react unset,
    // each event succeeds.
    oqa::result_t Record(const std::string& line) {
        events.push_back(line);
        return react ? react(line) : oqa::sOk;
    }
};

class XmlParserTest : public ::testing::Test {
protected:
    // The handler stays the caller's and is called back during later Parse and Finish calls, so it
    // has to outlive the parser; the tests declare it first.
    oqa::Ptr<oqa::IXmlParser> NewParser(RecordingHandler& handler) {
        oqa::Ptr<oqa::IXmlParser> parser;
        EXPECT_EQ(m_factory->CreateParser(&handler, parser.Ref()), oqa::sOk);
        return parser;
    }

    // Feeds `document` in the given pieces, then finishes; the first failure ends it.
    oqa::result_t ParsePieces(RecordingHandler& handler,
                              const std::vector<std::string_view>& pieces) {
        const auto parser = NewParser(handler);
        for (const std::string_view piece : pieces) {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(piece.data());
            std::size_t parsed = 0;
            const oqa::result_t code = parser->Parse(begin, begin + piece.size(), &parsed);
            if (code != oqa::sOk)
                return code;
            EXPECT_EQ(parsed, piece.size());
        }
        // Only Finish tells the parser that no more input follows, so a document such as "<a><b/>"
        // or an empty one cannot be judged incomplete before this call.
        return parser->Finish();
    }

    std::vector<std::string> EventsOf(std::string_view document,
                                      oqa::result_t expected = oqa::sOk) {
        RecordingHandler handler;
        EXPECT_EQ(ParsePieces(handler, {document}), expected);
        return handler.events;
    }

    // Must stand before m_factory, whose initialiser uses it.
    const oqa::Ptr<RecordingTracer> m_tracer = RecordingTracer::Create();
    const oqa::Ptr<fc::host::XmlParserFactory> m_factory =
        oqa::MakeObject<fc::host::XmlParserFactory>(oqa::Ptr<oqa::ITracer>(m_tracer.Get()));
};

const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE Index [ <!ENTITY vendor \"Debian &#38;amp; Co\"> ]>\n"
    "<!-- a comment -->\n"
    "<Index Version=\"2\" Vendor=\"&vendor;\">\n"
    "  <Category Id=\"a&#x41;b\" N\xc3\xa4me=\"Gr\xc3\xbc\xc3\x9f"
    "e \xe4\xb8\xad\"/>\n"
    "  <Text><![CDATA[<raw> & stuff]]> tail &lt;x&gt;</Text>\n"
    "  <?pi data?>\n"
    "</Index>\n";

TEST_F(XmlParserTest, DeliversEventsInDocumentOrderWithPositions) {
    // Looks offsets up in the document, so they follow when its text changes. It finds the first
    // occurrence, so the search text must be unique up to that point; "<Index" skips the DOCTYPE,
    // where the name has no bracket.
    const auto at = [](std::string_view text) { return std::to_string(kDocument.find(text)); };
    // Comments and processing instructions give no event, so the whitespace on both sides of "<?pi
    // data?>" merges: "\n  " and "\n" become "\n  \n". In the same way the CDATA section, the
    // plain text and the two escapes form a single text line.
    const std::vector<std::string> expected = {
        "start Index Version=2 Vendor=Debian & Co @" + at("<Index") + ",4",
        "text \n  ",
        "start Category Id=aAb N\xc3\xa4me=Gr\xc3\xbc\xc3\x9f"
        "e \xe4\xb8\xad @" +
            at("<Category") + ",5",
        // expat places the end of an empty element just past its "/>".
        "end Category @" + std::to_string(kDocument.find("/>\n  <Text") + 2) + ",5",
        "text \n  ",
        "start Text @" + at("<Text") + ",6",
        "text <raw> & stuff tail <x>",
        "end Text @" + at("</Text") + ",6",
        "text \n  \n",
        "end Index @" + at("</Index") + ",8",
    };
    EXPECT_EQ(EventsOf(kDocument), expected);
}

TEST_F(XmlParserTest, EverySplitGivesTheSameEvents) {
    const std::vector<std::string> whole = EventsOf(kDocument);
    const std::string_view document = kDocument;
    // The bounds include 0 and the full size, where one of the two pieces is empty. In between,
    // the cut falls inside multi-byte characters, entity references, the CR LF pair and the CDATA
    // end mark.
    for (std::size_t split = 0; split <= document.size(); ++split) {
        RecordingHandler handler;
        ASSERT_EQ(ParsePieces(handler, {document.substr(0, split), document.substr(split)}),
                  oqa::sOk)
            << "split at " << split;
        EXPECT_EQ(handler.events, whole) << "split at " << split;
    }
    // Single bytes cut each token at all its inner places at once, which a single split cannot do.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < document.size(); ++i)
        bytes.push_back(document.substr(i, 1));
    RecordingHandler handler;
    ASSERT_EQ(ParsePieces(handler, bytes), oqa::sOk);
    EXPECT_EQ(handler.events, whole) << "one byte at a time";
}

TEST_F(XmlParserTest, ReadsOtherEncodingsAsUtf8) {
    // "<Gr\u00f6\u00dfe a='\u4e2d'/>" in UTF-16LE with a byte-order mark.
    const std::u16string text = u"<Gr\u00f6\u00dfe a='\u4e2d'/>";
    std::string utf16 = "\xff\xfe";
    for (const char16_t unit : text) {
        // Low byte first makes this little-endian, matching the FF FE mark: U+4E2D is written as
        // 2D 4E.
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    const std::vector<std::string> events = EventsOf(utf16);
    ASSERT_EQ(events.size(), 2u);
    // The comparison stops at the "@", so this test does not settle which offset a UTF-16 document
    // reports.
    EXPECT_TRUE(
        events[0].starts_with("start Gr\xc3\xb6\xc3\x9f"
                              "e a=\xe4\xb8\xad @"))
        << events[0];
}

TEST_F(XmlParserTest, HandlerFailureStopsTheParserAndIsTheResult) {
    const std::string document = "<a><b/><c/><d/></a>";
    // Fed whole, the parser already holds "<d/>" when the handler fails and must still not deliver
    // it. Fed by bytes, the failure has to come out of the Parse call whose piece completes
    // "<c/>".
    for (const bool byteByByte : {false, true}) {
        RecordingHandler handler;
        handler.react = [](const std::string& event) {
            return event.starts_with("start c") ? oqa::eNotFound : oqa::sOk;
        };
        std::vector<std::string_view> pieces;
        if (byteByByte) {
            for (std::size_t i = 0; i < document.size(); ++i)
                pieces.push_back(std::string_view(document).substr(i, 1));
        } else {
            pieces.push_back(document);
        }
        EXPECT_EQ(ParsePieces(handler, pieces), oqa::eNotFound);
        ASSERT_FALSE(handler.events.empty());
        EXPECT_TRUE(handler.events.back().starts_with("start c")) << "no event after the failure";
    }

    RecordingHandler handler;
    handler.react = [](const std::string& event) {
        return event.starts_with("end a") ? oqa::eAccessDenied : oqa::sOk;
    };
    const auto parser = NewParser(handler);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(document.data());
    std::size_t parsed = 0;
    oqa::result_t code = parser->Parse(begin, begin + document.size(), &parsed);
    // The failing event is the last one in the document, so the test accepts the handler's code
    // from either call.
    if (code == oqa::sOk)
        code = parser->Finish();
    EXPECT_EQ(code, oqa::eAccessDenied);
    // The byte offered here is a valid "<", so the error can only be the remembered one.
    EXPECT_EQ(parser->Parse(begin, begin + 1, &parsed), oqa::eAccessDenied) << "the failure stays";
    EXPECT_EQ(parser->Finish(), oqa::eAccessDenied);
}

TEST_F(XmlParserTest, HandlerExceptionLeavesThroughParse) {
    const std::string document = "<a><b/><c/><d/></a>";
    RecordingHandler handler;
    handler.react = [](const std::string& event) -> oqa::result_t {
        if (event.starts_with("start c"))
            throw HandlerError("from the handler");
        return oqa::sOk;
    };
    const auto parser = NewParser(handler);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(document.data());
    std::size_t parsed = 0;
    try {
        parser->Parse(begin, begin + document.size(), &parsed);
        // Reached only if nothing was thrown; FAIL records the failure and returns from the test.
        FAIL() << "the handler's exception must leave Parse";
    } catch (const HandlerError& e) {
        EXPECT_STREQ(e.what(), "from the handler");
    }
    EXPECT_TRUE(handler.events.back().starts_with("start c")) << "no event after the exception";
    // An exception carries no result code to repeat, so later calls report eUnexpected, whereas a
    // handler that returned a failure gets its own code back.
    EXPECT_EQ(parser->Parse(begin, begin + 1, &parsed), oqa::eUnexpected);
    EXPECT_EQ(parser->Finish(), oqa::eUnexpected);
}

TEST_F(XmlParserTest, MalformedXmlFails) {
    struct Case {
        const char* name;
        std::string document;
    };
    const Case cases[] = {
        {"mismatched tag", "<a><b></a>"},
        {"unclosed element", "<a><b/>"},
        {"empty document", ""},
        {"two roots", "<a/><b/>"},
        {"duplicate attribute", "<a x='1' x='2'/>"},
        {"undefined entity", "<a>&nothing;</a>"},
        {"invalid UTF-8", "<a>\xc3\x28</a>"},
        {"not XML", "\x01\x02garbage"},
        {"unquoted attribute", "<a x=1/>"},
    };
    for (const Case& c : cases) {
        // Without clearing, the message traced for an earlier case would satisfy the check for
        // this one.
        m_tracer->Clear();
        // The events are dropped, since EventsOf itself checks the result code.
        EventsOf(c.document, fc::host::kXmlSyntaxError);
        EXPECT_TRUE(m_tracer->Contains(300, "XML error: ")) << c.name;
    }

    RecordingHandler handler;
    const auto parser = NewParser(handler);
    const std::string bad = "<a></b>";
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bad.data());
    // Starts above the seven bytes of the document, so the comparison below fails if Parse leaves
    // it unset.
    std::size_t parsed = 99;
    EXPECT_EQ(parser->Parse(begin, begin + bad.size(), &parsed), fc::host::kXmlSyntaxError);
    EXPECT_LT(parsed, bad.size());
}

// Each level refers ten times to the one below, so &lol9; stands for 10^9 copies of lol0, from a
// document of less than a kilobyte. The limit has a code of its own, distinct from a syntax error.
TEST_F(XmlParserTest, EntityExpansionIsLimited) {
    std::string document = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 9; ++i) {
        document += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            document += "&lol" + std::to_string(i - 1) + ";";
        document += "\">";
    }
    document += "]><lolz>&lol9;</lolz>";
    RecordingHandler handler;
    EXPECT_EQ(ParsePieces(handler, {document}), fc::host::kXmlAmplificationLimit);
}

TEST_F(XmlParserTest, LoadsNoExternalEntityOrDtd) {
    const ScratchDirectory directory;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // anything is parsed.
    std::ofstream(directory.Path("secret.txt")) << "SECRET-CONTENT";
    std::ofstream(directory.Path("defaults.dtd")) << "<!ATTLIST a leak CDATA \"SECRET-DEFAULT\">";

    const std::string entity = "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" +
                               directory.Path("secret.txt") + "\">]><a>&ext;</a>";
    const std::string dtd =
        "<!DOCTYPE a SYSTEM \"file://" + directory.Path("defaults.dtd") + "\"><a/>";
    for (const std::string& document : {entity, dtd}) {
        RecordingHandler handler;
        // The result is ignored on purpose: the parser may accept or refuse such a document, as
        // long as no file content reaches the handler. It would show up as text in the first
        // document and as a defaulted "leak" attribute of "a" in the second.
        ParsePieces(handler, {document});
        for (const std::string& event : handler.events)
            EXPECT_EQ(event.find("SECRET"), std::string::npos) << event;
    }
}

TEST_F(XmlParserTest, LifecycleMisuseIsRefused) {
    RecordingHandler handler;
    const auto parser = NewParser(handler);
    const std::string document = "<a/>";
    const auto* begin = reinterpret_cast<const std::uint8_t*>(document.data());
    std::size_t parsed = 0;
    EXPECT_EQ(parser->Parse(begin, begin, &parsed), oqa::sOk) << "an empty piece";
    // The refused call must consume nothing: the next one feeds the same document again, and two
    // root elements would be a syntax error.
    EXPECT_EQ(parser->Parse(begin, begin + document.size(), nullptr), oqa::eInvalidArgument);
    ASSERT_EQ(parser->Parse(begin, begin + document.size(), &parsed), oqa::sOk);
    ASSERT_EQ(parser->Finish(), oqa::sOk);
    EXPECT_EQ(parser->Finish(), oqa::eInvalidState);
    EXPECT_EQ(parser->Parse(begin, begin + 1, &parsed), oqa::eInvalidState);

    oqa::Ptr<oqa::IXmlParser> none;
    EXPECT_EQ(m_factory->CreateParser(nullptr, none.Ref()), oqa::eInvalidArgument);
}

// Takes locations: records each element with its location's offset and, when asked, line.
class LocatingHandler final : public oqa::EmbeddedObject<LocatingHandler, oqa::IXmlHandler2> {
public:
    // The plain callbacks return a failure, so a parser that called one would stop with an error
    // and the test would notice.
    oqa::result_t StartElement(const char*, const oqa::XmlAttribute*, const oqa::XmlAttribute*,
                               const oqa::XmlPosition&) override {
        return oqa::eUnexpected;  // a locating parser never calls it
    }
    oqa::result_t EndElement(const char*, const oqa::XmlPosition&) override {
        return oqa::eUnexpected;
    }
    // kDocument contains text and still parses successfully with this handler, so a locating
    // parser delivers no character data.
    oqa::result_t Characters(const char*, std::size_t) override { return oqa::eUnexpected; }
    oqa::result_t StartElementAt(const char* element, const oqa::XmlAttribute* begin,
                                 const oqa::XmlAttribute* end,
                                 const oqa::XmlLocation& location) override {
        std::string line = "start " + std::string(element);
        for (const oqa::XmlAttribute* a = begin; a != end; ++a)
            line += " " + std::string(a->name) + "=" + a->value;
        events.push_back(line + At(location));
        return oqa::sOk;
    }
    oqa::result_t EndElementAt(const char* element, const oqa::XmlLocation& location) override {
        events.push_back("end " + std::string(element) + At(location));
        return oqa::sOk;
    }

    std::vector<std::string> events;

private:
    // Uses the same layout as RecordingHandler, so that the lists of both handlers can be compared
    // as strings.
    static std::string At(const oqa::XmlLocation& l) {
        return " @" + std::to_string(l.Offset()) + "," + std::to_string(l.Line());
    }
};

// Feeds the document through the lent buffer in pieces of `pieceSize`, the last one final.
oqa::result_t ParseLent(oqa::IXmlParser* parser, std::string_view document, std::size_t pieceSize) {
    const auto lender = oqa::TryQuery<oqa::IXmlBufferParser>(parser);
    if (!lender)
        return oqa::eNoInterface;
    std::size_t at = 0;
    // Runs at least once, so that an empty document still gets its final piece. Ten bytes in
    // pieces of four go in as 4, 4 and 2.
    do {
        const std::size_t piece = std::min(pieceSize, document.size() - at);
        std::uint8_t* buffer = nullptr;
        // A buffer is asked for in each round because ParseBuffer uses up the lending. The full
        // size is requested even for a shorter last piece, since parsing less than was lent is
        // allowed.
        if (const oqa::result_t code = lender->GetBuffer(pieceSize, &buffer); code != oqa::sOk)
            return code;
        std::copy_n(document.data() + at, piece, buffer);
        at += piece;
        // The position has already moved on, so the final flag is true exactly for the piece that
        // reaches the end; no Finish call follows.
        if (const oqa::result_t code = lender->ParseBuffer(piece, at == document.size());
            code != oqa::sOk)
            return code;
    } while (at < document.size());
    return oqa::sOk;
}

// A locating handler and the lent buffer give what a plain handler fed by Parse gets:
// the same elements, attributes, offsets and lines (less the character data), for every
// piece size from one byte to the whole document.
TEST_F(XmlParserTest, LocationsAndTheLentBufferGiveThePositionsOfParse) {
    std::vector<std::string> expected;
    for (const std::string& event : EventsOf(kDocument)) {
        if (!event.starts_with("text "))
            expected.push_back(event);
    }
    // The last size exceeds the document, so a single piece leaves most of the lent buffer unused.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, std::size_t{64},
                                        kDocument.size(), std::size_t{128 * 1024}}) {
        LocatingHandler handler;
        oqa::Ptr<oqa::IXmlParser> parser;
        ASSERT_EQ(m_factory->CreateParser(&handler, parser.Ref()), oqa::sOk);
        EXPECT_EQ(ParseLent(parser.Get(), kDocument, pieceSize), oqa::sOk) << pieceSize;
        EXPECT_EQ(handler.events, expected) << pieceSize;
        // The final piece ended the document.
        EXPECT_EQ(parser->Finish(), oqa::eInvalidState) << pieceSize;
    }
}

TEST_F(XmlParserTest, TheLentBufferRefusesMisuse) {
    LocatingHandler handler;
    oqa::Ptr<oqa::IXmlParser> parser;
    ASSERT_EQ(m_factory->CreateParser(&handler, parser.Ref()), oqa::sOk);
    const auto lender = oqa::TryQuery<oqa::IXmlBufferParser>(parser.Get());
    ASSERT_TRUE(lender);
    std::uint8_t* buffer = nullptr;
    ASSERT_EQ(lender->GetBuffer(16, &buffer), oqa::sOk);
    ASSERT_NE(buffer, nullptr);
    // The refused call also ends the lending, which is why the next one fails although one byte
    // would have fitted.
    EXPECT_EQ(lender->ParseBuffer(17, false), oqa::eInvalidArgument);  // more than lent
    EXPECT_EQ(lender->ParseBuffer(1, false), oqa::eInvalidArgument);   // the lending is used up
    // A syntax error in a lent piece fails it, and the parser stays failed.
    ASSERT_EQ(lender->GetBuffer(4, &buffer), oqa::sOk);
    // The cut falls inside the end tag, so the first piece is merely incomplete and succeeds; the
    // second brings the wrong name and is also marked final.
    std::copy_n("<a><", 4, buffer);
    EXPECT_EQ(lender->ParseBuffer(4, false), oqa::sOk);
    ASSERT_EQ(lender->GetBuffer(2, &buffer), oqa::sOk);
    std::copy_n("/b", 2, buffer);
    EXPECT_EQ(lender->ParseBuffer(2, true), fc::host::kXmlSyntaxError);
    EXPECT_EQ(lender->GetBuffer(2, &buffer), fc::host::kXmlSyntaxError);
    // The pointer was set by the earlier lending, so finding null here shows that the failed call
    // cleared it.
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace fc::testing
