/*
 * Splits a form body into parts in two layers. parseMultipart takes the boundary out of the
 * Content-Type through boundaryOf, then walks the body from delimiter to delimiter and hands the
 * header block of a part to readPartHeaders. Both helpers read parameters with HeaderValueReader,
 * a cursor over one header value that gives up at the first character outside its grammar. Failure
 * travels as a value, nullopt from the reader and a MultipartError above it, and the first error
 * discards the parts read so far.
 */
#include "server/uploads/multipart.h"

#include <optional>

namespace kavrel::server {

namespace {

constexpr std::size_t kMaxBoundaryLength = 70;
// A ninth parameter makes the whole header value unreadable, so a long header cannot grow the list
// or the repeat check without bound.
constexpr std::size_t kMaxParameters = 8;

// Folds ASCII letters alone, whatever the locale; bytes above 0x7f come back unchanged.
char lowerCase(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

std::string lowerCase(std::string_view text) {
    std::string lowered(text);
    for (auto& character : lowered)
        character = lowerCase(character);
    return lowered;
}

bool sameNameIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index)
        if (lowerCase(left[index]) != lowerCase(right[index]))
            return false;
    return true;
}

bool isAlphaNumeric(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9');
}

// RFC 9110's tchar.
bool isTokenCharacter(char character) {
    return isAlphaNumeric(character) || std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
}

// RFC 2046's bchars: the space only inside, never last.
bool isBoundaryCharacter(char character) {
    return isAlphaNumeric(character) || std::string_view("'()+_,-./:=? ").find(character) != std::string_view::npos;
}

bool isControl(char character) {
    // Where char is signed, a byte such as 0x89 would be negative and pass for a control
    // character; the cast keeps UTF-8 text acceptable.
    const auto byte = static_cast<unsigned char>(character);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

struct Parameter {
    std::string name; // lower case
    std::string value;
};

// A header value of the shape `item *( OWS ";" OWS name "=" ( token / quoted-string ) ) OWS`, as
// Content-Type and Content-Disposition have it. The item is a token, "/" allowed inside.
struct HeaderValue {
    std::string item; // lower case
    std::vector<Parameter> parameters;

    // The value of the parameter; none when absent. Names are unique (parsing refuses repeats).
    std::optional<std::string_view> parameter(std::string_view name) const {
        // The comparison is exact, so `name` must be given in lower case. The view returned points
        // into this object and dies with it.
        for (const auto& entry : parameters)
            if (entry.name == name)
                return entry.value;
        return std::nullopt;
    }
};

class HeaderValueReader {
public:
    explicit HeaderValueReader(std::string_view text) : m_text(text) {}

    // Good for one call, as the cursor is not set back. For ` form-data; name="file"` it skips the
    // blank, takes `form-data` as the item, then reads one parameter per `;` until the text is
    // used up.
    std::optional<HeaderValue> read() {
        HeaderValue value;
        skipBlanks();
        const auto item = run([](char character) { return isTokenCharacter(character) || character == '/'; });
        if (item.empty())
            return std::nullopt;
        value.item = lowerCase(item);
        skipBlanks();
        while (m_position < m_text.size()) {
            // Text after the item or a parameter must start with `;`, which is consumed, so each
            // turn moves forward and the loop ends.
            if (m_text[m_position] != ';' || value.parameters.size() == kMaxParameters)
                return std::nullopt;
            ++m_position;
            skipBlanks();
            const auto name = run(isTokenCharacter);
            // No blanks are skipped around `=`, and a trailing `;` is refused too, because the
            // name after it is empty.
            if (name.empty() || !take('='))
                return std::nullopt;
            auto parameterValue = quotedOrToken();
            if (!parameterValue)
                return std::nullopt;
            Parameter parameter{lowerCase(name), std::move(*parameterValue)};
            // The name is already in lower case here, so `Name=a; name=b` counts as a repeat.
            // Without the check, parameter() would quietly pick the first.
            if (value.parameter(parameter.name))
                return std::nullopt;
            value.parameters.push_back(std::move(parameter));
            skipBlanks();
        }
        return value;
    }

private:
    void skipBlanks() {
        while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\t'))
            ++m_position;
    }

    bool take(char expected) {
        if (m_position >= m_text.size() || m_text[m_position] != expected)
            return false;
        ++m_position;
        return true;
    }

    template <typename Predicate>
    std::string_view run(Predicate accepts) {
        const auto start = m_position;
        while (m_position < m_text.size() && accepts(m_text[m_position]))
            ++m_position;
        return m_text.substr(start, m_position - start);
    }

    // Returns a copy because dropping backslashes can make the value differ from the source text.
    // A quoted value may be empty, a token may not: `boundary=""` reads as an empty string, while
    // `boundary=` fails the whole header.
    std::optional<std::string> quotedOrToken() {
        if (!take('"')) {
            const auto token = run(isTokenCharacter);
            if (token.empty())
                return std::nullopt;
            return std::string(token);
        }
        std::string value;
        while (m_position < m_text.size()) {
            char character = m_text[m_position++];
            if (character == '"')
                return value;
            if (character == '\\') {
                if (m_position >= m_text.size())
                    return std::nullopt;
                character = m_text[m_position++];
            }
            // Tested after the backslash is removed, so an escaped line feed is refused just like
            // a bare one.
            if (isControl(character))
                return std::nullopt;
            value.push_back(character);
        }
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

// A Content-Type that cannot be read as a whole gives NotMultipart, even if it begins with
// multipart/form-data; BadBoundary needs a readable value with an unfit boundary.
std::variant<std::string, MultipartError> boundaryOf(std::string_view contentType) {
    const auto value = HeaderValueReader(contentType).read();
    if (!value || value->item != "multipart/form-data")
        return MultipartError::NotMultipart;
    const auto boundary = value->parameter("boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryLength || boundary->back() == ' ')
        return MultipartError::BadBoundary;
    for (const char character : *boundary)
        if (!isBoundaryCharacter(character))
            return MultipartError::BadBoundary;
    // Copied because the view points into `value`, which ends with this function.
    return std::string(*boundary);
}

// Reads the header lines of one part (without their final blank line) into `part`.
std::optional<MultipartError> readPartHeaders(std::string_view headers, MultipartPart& part) {
    // `part` is filled as lines are read, so after an error it may be half written and must be
    // dropped, as parseMultipart does.
    bool hasDisposition = false;
    bool hasContentType = false;
    std::size_t lineCount = 0;
    while (!headers.empty()) {
        // Lines with unknown names count as well, and the count comes first: a ninth line is
        // HeaderTooLong even if it is also malformed.
        if (++lineCount > kMaxPartHeaderLines)
            return MultipartError::HeaderTooLong;
        const auto lineEnd = headers.find("\r\n");
        const auto line = headers.substr(0, lineEnd);
        // The last line has no CRLF, since the caller cuts the block before it; the find then
        // gives npos and the line is the whole remainder.
        headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return MultipartError::Malformed;
        const auto name = line.substr(0, colon);
        const auto value = line.substr(colon + 1);
        for (const char character : name)
            if (!isTokenCharacter(character))
                return MultipartError::Malformed;
        // Lines are split at CRLF alone, so a lone CR or LF is still inside the value here and is
        // refused.
        for (const char character : value)
            if (isControl(character))
                return MultipartError::Malformed;
        if (sameNameIgnoringCase(name, "Content-Disposition")) {
            const auto disposition = HeaderValueReader(value).read();
            if (hasDisposition || !disposition || disposition->item != "form-data")
                return MultipartError::Malformed;
            const auto fieldName = disposition->parameter("name");
            if (!fieldName || fieldName->empty())
                return MultipartError::Malformed;
            part.name = *fieldName;
            // A missing filename and an empty one both end up as an empty string.
            part.fileName = disposition->parameter("filename").value_or(std::string_view());
            hasDisposition = true;
        } else if (sameNameIgnoringCase(name, "Content-Type")) {
            if (hasContentType)
                return MultipartError::Malformed;
            const auto start = value.find_first_not_of(" \t");
            const auto end = value.find_last_not_of(" \t");
            part.contentType = start == std::string_view::npos ? "" : value.substr(start, end - start + 1);
            hasContentType = true;
        }
    }
    if (!hasDisposition)
        return MultipartError::Malformed;
    return std::nullopt;
}

} // namespace

std::variant<std::vector<MultipartPart>, MultipartError> parseMultipart(
    std::string_view contentType, std::string_view body) {
    auto boundary = boundaryOf(contentType);
    if (const auto* error = std::get_if<MultipartError>(&boundary))
        return *error;
    // Every delimiter after the first starts on a line of its own: CRLF "--" boundary. A boundary
    // holds neither CR nor LF, so a search for it never restarts inside a partial match.
    const std::string delimiter = "\r\n--" + std::get<std::string>(boundary);
    // The first delimiter opens the body, so it has no CRLF before it. For the boundary XyZ,
    // `delimiter` is 7 characters and this view of it 5.
    const auto firstDelimiter = std::string_view(delimiter).substr(2);
    if (!body.starts_with(firstDelimiter))
        return MultipartError::Malformed;
    std::size_t position = firstDelimiter.size();

    std::vector<MultipartPart> parts;
    // At the top of each turn `position` is just past a delimiter, hence at most body.size(),
    // which keeps substr from throwing.
    while (true) {
        auto rest = body.substr(position);
        if (rest.starts_with("--"))
            return parts; // the closing delimiter; what follows it is an epilogue
        // Transport padding, then the line break that ends the delimiter line.
        const auto padding = rest.find_first_not_of(" \t");
        if (padding == std::string_view::npos || !rest.substr(padding).starts_with("\r\n"))
            return MultipartError::Malformed;
        // Comes after the test for the closing delimiter, so a form with exactly
        // kMaxMultipartParts parts is accepted and one more is refused before its headers are
        // read.
        if (parts.size() == kMaxMultipartParts)
            return MultipartError::TooManyParts;
        // The header block runs from the delimiter's line break to the first blank line; searched
        // from that line break, a part without headers ends there at once.
        const auto blockStart = position + padding;
        // The 2 extra bytes are the CRLF of the delimiter line, with which the window starts.
        // Searching the window rather than the body bounds the work on a header block that never
        // ends.
        const auto window = body.substr(blockStart, kMaxPartHeaderBytes + 2);
        const auto blankLine = window.find("\r\n\r\n");
        // A short window means that the body ended inside the headers; a full one means that the
        // block is over the limit.
        if (blankLine == std::string_view::npos)
            return window.size() < kMaxPartHeaderBytes + 2 ? MultipartError::Malformed : MultipartError::HeaderTooLong;
        MultipartPart part;
        // At 0 the length `blankLine - 2` would wrap around and take the rest of the window as
        // headers.
        const auto headers = blankLine == 0 ? std::string_view() : window.substr(2, blankLine - 2);
        if (const auto error = readPartHeaders(headers, part))
            return *error;
        const auto dataStart = blockStart + blankLine + 4;
        // The search starts after the blank line, so even an empty part needs a CRLF of its own
        // before the next delimiter. That CRLF belongs to the delimiter and stays out of the data.
        const auto dataEnd = body.find(delimiter, dataStart);
        if (dataEnd == std::string_view::npos)
            return MultipartError::Malformed;
        part.data = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(part));
        position = dataEnd + delimiter.size();
    }
}

} // namespace kavrel::server
