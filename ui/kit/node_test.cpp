/*
 * Checks the markup that toHtml writes for small trees put together with the chained node
 * builders. The tests compare whole strings or count characters, so a change in attribute order or
 * escaping shows up here. Two rules already apply while a tree is built, before any markup is
 * written: refused addresses become empty and inline event handlers throw.
 */
#include "ui/kit/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "ui/kit/html.h"

namespace kavrel::kit {
namespace {

TEST(NodeHtml, HostileTextStaysText) {
    struct Case {
        std::string input;
        // Holds for text content only, where quotes stay as they are. Inside an attribute value
        // quotes are escaped too, as the last check of this test shows.
        std::string expectedText;
    };
    const std::vector<Case> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"\"quoted\" 'single'", "\"quoted\" 'single'"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"&lt;already&gt;", "&amp;lt;already&amp;gt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHtml(span().text(c.input)), "<span>" + c.expectedText + "</span>") << c.input;
        auto html = toHtml(div().attr("title", c.input));
        // With the value fully escaped, two are left: the start of the opening tag and of the
        // closing tag. The two quotes counted next are those around the title.
        EXPECT_EQ(std::count(html.begin(), html.end(), '<'), 2) << html;
        EXPECT_EQ(std::count(html.begin(), html.end(), '"'), 2) << html;
    }
    EXPECT_EQ(toHtml(div().attr("title", "a\"b'c<d>&")), "<div title=\"a&quot;b&#39;c&lt;d&gt;&amp;\"></div>");
}

TEST(NodeHtml, VeryLongTextIsWrittenWhole) {
    std::string longText(200000, 'x');
    longText += "<b>";
    auto html = toHtml(p().text(longText));
    // 3 for the opening tag, 200000 for the run of x, 9 for the escaped b tag (4 + 1 + 4) and 4
    // for the closing tag.
    EXPECT_EQ(html.size(), 3 + 200000 + 9 + 4);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(NodeHtml, UnsafeAddressesAreDropped) {
    struct Case {
        std::string url;
        bool kept;
    };
    // Spaces before the scheme, mixed case or a tab inside it must not hide it. Data addresses are
    // judged by their type: png is kept, html and svg are not. A colon after a slash does not
    // start a scheme.
    const std::vector<Case> cases = {
        {"javascript:alert(1)", false},
        {"  JavaScript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"vbscript:x", false},
        {"data:text/html,<script>", false},
        {"data:image/svg+xml,<svg onload=alert(1)>", false},
        {"data:image/png;base64,AAAA", true},
        {"https://example.org/a.png", true},
        {"http://127.0.0.1:8080/uploads/c.jpg", true},
        {"/uploads/covers/a.jpg", true},
        {"relative/path:with-colon", true},
        {"mailto:a@b.c", true},
    };
    for (const auto& c : cases) {
        auto image = img(c.url, "cover");
        // A dropped address leaves the attribute in place with an empty value, so it is never null
        // here.
        ASSERT_NE(image.attribute("src"), nullptr);
        EXPECT_EQ(*image.attribute("src"), c.kept ? c.url : "") << c.url;
        EXPECT_EQ(*a(c.url).attribute("href"), c.kept ? c.url : "") << c.url;
    }
}

TEST(NodeHtml, InlineEventHandlersAreRefused) {
    // The throw comes from attr itself, before any markup is written; the second name shows that
    // case is ignored.
    EXPECT_THROW(div().attr("onclick", "x()"), std::logic_error);
    EXPECT_THROW(div().attr("OnMouseOver", "x()"), std::logic_error);
}

TEST(NodeHtml, AdjacentTextsMergeAndEmptyTextsVanish) {
    // Empty texts add no child and do not keep their neighbours apart: a and b become one node,
    // then come the span and c.
    auto node = p().text("a").text("").text("b").add(span()).text("").text("c");
    ASSERT_EQ(node.children().size(), 3u);
    EXPECT_EQ(node.children()[0].text(), "ab");
    EXPECT_EQ(toHtml(node), "<p>ab<span></span>c</p>");
}

TEST(NodeHtml, ControlsCarryTheirLiveValues) {
    // The live value takes a different form by control: an attribute on an input, content in a
    // textarea, data-value on a select.
    EXPECT_EQ(toHtml(input("text").value("a\"b")), "<input type=\"text\" value=\"a&quot;b\">");
    EXPECT_EQ(toHtml(input("checkbox").checked(true)), "<input type=\"checkbox\" checked>");
    EXPECT_EQ(toHtml(input("checkbox").checked(false)), "<input type=\"checkbox\">");
    EXPECT_EQ(toHtml(textarea().value("</textarea><b>")), "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>");
    EXPECT_EQ(toHtml(select().value("b").add(option("a", "A")).add(option("b", "B"))),
        "<select data-value=\"b\"><option value=\"a\">A</option><option value=\"b\">B</option></select>");
}

TEST(NodeHtml, HandlersAreNamedInTheMarkup) {
    auto node = button().onClick("open", "42", [] { }).text("Open");
    EXPECT_EQ(toHtml(node), "<button type=\"button\" data-on-click=\"open\" data-key=\"42\">Open</button>");
    // The name and key in the markup are the same pair the node keeps with the handler, so an
    // event from the page can be matched to it.
    ASSERT_EQ(node.handlers().size(), 1u);
    EXPECT_EQ(node.handlers()[0].name, "open");
    EXPECT_EQ(node.handlers()[0].key, "42");
}

}
}
