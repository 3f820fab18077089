/*
 * Turns C declaration text into entries of a TypeTable, and a single type name into a CType, by
 * recursive descent without a syntax tree. The Parser constructor splits the whole text into
 * tokens; after that the methods share one cursor, m_pos, and look ahead without moving it. A
 * declaration is read as specifiers, which give a base type, and then declarators, which wrap that
 * base in pointers, arrays and functions. Array sizes, enumerator values and alignments go through
 * an evaluator that computes while it parses and can read types itself for sizeof and casts.
 * Problems are raised as CError.
 */
#include "lua/modules/ffi/cparser.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace lua::ffi {
namespace {

// Keywords and names are both Ident, since whether a word names a type depends on the typedefs
// known when the parser reaches it.
enum class Tok { Ident, Number, String, Punct, Param, End };

struct Token {
    Tok kind;
    // The spelling shown in errors; for a String the decoded contents without the quotes.
    std::string text;
    std::int64_t value = 0;  // a number, or the index of a "$" parameter
    int line = 1;
};

// The cast is needed because isalpha is undefined for negative values, which bytes above 127 have
// where char is signed.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Built on first use and kept from then on; the views point at string literals, so they stay
// valid.
const std::unordered_set<std::string_view>& StorageWords() {
    static const std::unordered_set<std::string_view> words = {
        "typedef",    "extern",        "static",   "inline", "__inline",
        "__inline__", "__extension__", "register", "auto"};
    return words;
}
// Only const and __const affect a type. The other words, calling conventions included, are
// accepted and dropped, so declarations that use them still parse.
const std::unordered_set<std::string_view>& QualifierWords() {
    static const std::unordered_set<std::string_view> words = {
        "const",      "__const",    "volatile",     "__volatile", "__volatile__",
        "restrict",   "__restrict", "__restrict__", "__cdecl",    "__stdcall",
        "__fastcall", "__thiscall", "__ptr32",      "__ptr64"};
    return words;
}
// Words that can begin a type without a typedef. The unsupported ones are listed too, so
// StartsType recognises them and Specifiers can report them by name.
const std::unordered_set<std::string_view>& TypeWords() {
    static const std::unordered_set<std::string_view> words = {
        "void",   "bool",   "_Bool",      "char",     "short",       "int",
        "long",   "signed", "__signed__", "unsigned", "float",       "double",
        "struct", "union",  "enum",       "_Complex", "__complex__", "__int128"};
    return words;
}

struct Attributes {
    bool packed = false;
    // 0 means that no alignment was asked for; otherwise it is a power of two up to 16. In a
    // record it can only raise an alignment, since it is combined by max.
    std::size_t aligned = 0;
};

class Parser {
public:
    // The parameter vector is kept by reference and read when a "$" is reached, so it must outlive
    // the parser. Lexing everything first means that a bad character anywhere fails before the
    // table is touched.
    Parser(TypeTable& table, std::string_view text, const std::vector<TypeParam>& params)
        : m_table(table), m_params(params) {
        Lex(text);
    }

    void Declarations() {
        while (Peek().kind != Tok::End) {
            if (Accept(";")) {
                continue;
            }
            Declaration();
        }
    }

    const CType* TypeNameOnly() {
        Spec spec = Specifiers();
        std::string name;
        // A created type may leave its length open, as in "int[?]", so this is the one caller that
        // allows it.
        const CType* t = Declarator(spec.type, &name, true);
        if (!name.empty()) {
            Fail("unexpected identifier '" + name + "'", m_pos - 1);
        }
        // Without this check "int 5" would be accepted as "int".
        if (Peek().kind != Tok::End) {
            Fail("unexpected token");
        }
        return t;
    }

private:
    struct Spec {
        const CType* type = nullptr;
        bool isTypedef = false;
        bool isStatic = false;
        Attributes attrs;
    };

    // ---- tokens ----

    void Lex(std::string_view s) {
        int line = 1;
        // Numbers the "$" tokens in text order. A "$" inside a comment, a string or a preprocessor
        // line takes no parameter.
        std::size_t params = 0;
        // White space does not clear this, so an indented "#" still starts a preprocessor line.
        bool lineStart = true;
        std::size_t i = 0;
        auto error = [&](const std::string& what) {
            throw CError(what + " at line " + std::to_string(line));
        };
        while (i < s.size()) {
            const char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
                lineStart = true;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '#' && lineStart) {  // preprocessor lines are skipped
                while (i < s.size() && s[i] != '\n') {
                    // A backslash before the newline carries the directive on to the next line.
                    // The last newline is left for the main loop, which counts it and sets
                    // lineStart again.
                    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                        ++line;
                        ++i;
                    }
                    ++i;
                }
                continue;
            }
            lineStart = false;
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n') {
                    ++i;
                }
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                const std::size_t end = s.find("*/", i + 2);
                if (end == std::string_view::npos) {
                    error("unfinished comment");
                }
                // Newlines inside the comment are counted here because the main loop never sees
                // them; otherwise later errors would name too small a line.
                line += static_cast<int>(std::count(s.begin() + static_cast<std::ptrdiff_t>(i),
                                                    s.begin() + static_cast<std::ptrdiff_t>(end),
                                                    '\n'));
                i = end + 2;
                continue;
            }
            Token tok{Tok::Punct, "", 0, line};
            if (IsIdentStart(c)) {
                std::size_t j = i;
                while (j < s.size() && IsIdentChar(s[j])) {
                    ++j;
                }
                tok.kind = Tok::Ident;
                tok.text = std::string(s.substr(i, j - i));
                i = j;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                std::size_t j = i;
                // Takes letters, digits, underscores and dots as one token, so "0x1fUL" stays
                // whole, and "1.5" or "12ab" reaches ParseNumber and is refused instead of being
                // split in two.
                while (j < s.size() && (IsIdentChar(s[j]) || s[j] == '.')) {
                    ++j;
                }
                tok.kind = Tok::Number;
                tok.text = std::string(s.substr(i, j - i));
                tok.value = ParseNumber(tok.text, line);
                i = j;
            } else if (c == '\'') {
                std::size_t j = i + 1;
                tok.kind = Tok::Number;
                tok.value = static_cast<unsigned char>(Escaped(s, j, line));
                if (j >= s.size() || s[j] != '\'') {
                    error("unfinished character constant");
                }
                tok.text = std::string(s.substr(i, j + 1 - i));
                i = j + 1;
            } else if (c == '"') {
                std::size_t j = i + 1;
                tok.kind = Tok::String;
                while (j < s.size() && s[j] != '"') {
                    // Escaped consumes a backslash together with what follows it, so an escaped
                    // quote does not end the string.
                    tok.text.push_back(Escaped(s, j, line));
                }
                if (j >= s.size()) {
                    error("unfinished string");
                }
                i = j + 1;
            } else if (c == '$') {
                tok.kind = Tok::Param;
                tok.text = "$";
                tok.value = static_cast<std::int64_t>(params++);
                ++i;
            } else {
                // Tried before the single characters, otherwise "<<" would come out as two "<"
                // tokens. substr stops at the end of the text, so a short tail simply does not
                // match.
                static constexpr const char* kLong[] = {
                    "...", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
                for (const char* p : kLong) {
                    if (s.substr(i, std::char_traits<char>::length(p)) == p) {
                        tok.text = p;
                        break;
                    }
                }
                if (tok.text.empty()) {
                    if (std::string_view("()[]{};,*=:?+-/%&|^~!<>.").find(c) ==
                        std::string_view::npos) {
                        error(std::string("unexpected character '") + c + "'");
                    }
                    tok.text = std::string(1, c);
                }
                i += tok.text.size();
            }
            m_toks.push_back(std::move(tok));
        }
        // Guarantees that the list is not empty, which Peek and Fail need when they clamp to the
        // last index.
        m_toks.push_back(Token{Tok::End, "<eof>", 0, line});
    }

    // Reads one character or one escape sequence at j and leaves j just after it. Both size checks
    // are needed: the text can end before the character or right after the backslash.
    static char Escaped(std::string_view s, std::size_t& j, int line) {
        if (j >= s.size()) {
            throw CError("unfinished constant at line " + std::to_string(line));
        }
        char c = s[j++];
        if (c != '\\') {
            return c;
        }
        if (j >= s.size()) {
            throw CError("unfinished constant at line " + std::to_string(line));
        }
        c = s[j++];
        switch (c) {
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'r':
                return '\r';
            case 'a':
                return '\a';
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'v':
                return '\v';
            case 'x': {
                int v = 0;
                while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) {
                    // The mask after each digit keeps v within one byte, so a long run of digits
                    // cannot overflow and the last two count: "\x1234" goes through 0x01, 0x12,
                    // 0x23 and 0x34.
                    v = (v * 16 +
                         (std::isdigit(static_cast<unsigned char>(s[j]))
                              ? s[j] - '0'
                              : std::tolower(static_cast<unsigned char>(s[j])) - 'a' + 10)) &
                        0xff;
                    ++j;
                }
                return static_cast<char>(v);
            }
            default:
                // At most three octal digits are taken: "\101" goes through 1 and 8 to 65, which
                // is 'A'. Characters not handled above or here stand for themselves, which covers
                // escaped quotes and the backslash.
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && j < s.size() && s[j] >= '0' && s[j] <= '7'; ++k) {
                        v = v * 8 + (s[j++] - '0');
                    }
                    return static_cast<char>(v & 0xff);
                }
                return c;
        }
    }

    // Reads decimal, octal or hexadecimal digits, then u and l suffixes in either case. The value
    // is built unsigned and returned as the same 64 bits, so 0xffffffffffffffff comes back as -1.
    static std::int64_t ParseNumber(const std::string& text, int line) {
        auto bad = [&]() -> std::int64_t {
            throw CError("malformed number '" + text + "' at line " + std::to_string(line));
        };
        std::size_t i = 0;
        unsigned base = 10;
        // The length test keeps a lone "0" decimal. "0u" is taken as octal with no digits after
        // the prefix and still gives 0.
        if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            i = 2;
        } else if (text.size() > 1 && text[0] == '0') {
            base = 8;
            i = 1;
        }
        std::uint64_t v = 0;
        std::size_t digits = 0;
        for (; i < text.size(); ++i, ++digits) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (base == 16 && c >= 'a' && c <= 'f') {
                d = static_cast<unsigned>(c - 'a' + 10);
            } else {
                break;
            }
            // Checks before multiplying whether v * base + d would pass UINT64_MAX. For
            // 18446744073709551616 the last step has v = 1844674407370955161 and d = 6; the limit
            // is then 1844674407370955160, so the number is refused. The first test rejects 8 and
            // 9 in octal.
            if (d >= base || v > (UINT64_MAX - d) / base) {
                return bad();
            }
            v = v * base + d;
        }
        // This is a bare "0x". A decimal token has at least one digit, and an octal one has its
        // leading zero.
        if (digits == 0 && base == 16) {
            return bad();
        }
        for (; i < text.size(); ++i) {  // suffixes
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            if (c != 'u' && c != 'l') {
                return bad();
            }
        }
        return static_cast<std::int64_t>(v);
    }

    const Token& Peek(std::size_t ahead = 0) const {
        // Looking past the end yields the End token, so callers can look ahead without a bounds
        // check.
        return m_toks[std::min(m_pos + ahead, m_toks.size() - 1)];
    }
    bool IsPunct(std::string_view p, std::size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Punct && t.text == p;
    }
    bool IsWord(std::string_view w, std::size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Ident && t.text == w;
    }
    // Moves the cursor only on a match, so callers can try alternatives one after the other.
    bool Accept(std::string_view p) {
        if (IsPunct(p)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void Expect(std::string_view p) {
        if (!Accept(p)) {
            Fail("'" + std::string(p) + "' expected");
        }
    }
    [[noreturn]] void TooLarge(const CType* rec) const {
        Fail("size of '" + TypeName(rec) + "' overflows");
    }

    // Counts one level of recursion for as long as it lives; past kMaxDepth the text fails.
    class Nested {
    public:
        // Each level of nesting in the text uses native stack, so it has to be bounded. Record,
        // Declarator, Unary and the "?:" operator each hold a level.
        explicit Nested(Parser& p) : m_parser(p) {
            if (++m_parser.m_depth > kMaxDepth) {
                // An object whose constructor throws gets no destructor call, so the level must be
                // given back by hand.
                --m_parser.m_depth;
                m_parser.Fail("declaration nested too deeply (more than " +
                              std::to_string(kMaxDepth) + " levels)");
            }
        }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        ~Nested() { --m_parser.m_depth; }

    private:
        Parser& m_parser;
    };

    // Names the token at the cursor. The other overload takes a position, for problems noticed
    // only after the cursor has moved on.
    [[noreturn]] void Fail(const std::string& what) const { Fail(what, m_pos); }
    [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
        const Token& t = m_toks[std::min(at, m_toks.size() - 1)];
        throw CError(what + " near '" + t.text + "' at line " + std::to_string(t.line));
    }

    // Fetches the value given for a "$" and insists on the kind that its place in the text calls
    // for.
    const TypeParam& Param(const Token& t, TypeParam::Kind kind) const {
        const auto i = static_cast<std::size_t>(t.value);
        if (i >= m_params.size()) {
            throw CError("missing parameter for '$' at line " + std::to_string(t.line));
        }
        if (m_params[i].kind != kind) {
            // Indexed by the value of TypeParam::Kind, so the order must follow that enum.
            static constexpr const char* kWhat[] = {"a type", "a name", "a number"};
            throw CError("parameter " + std::to_string(i + 1) + " for '$' must be " +
                         kWhat[static_cast<int>(kind)]);
        }
        return m_params[i];
    }
    // The same lookup without errors: a "$" that has no parameter is just no match here.
    bool IsParam(std::size_t ahead, TypeParam::Kind kind) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Param && static_cast<std::size_t>(t.value) < m_params.size() &&
               m_params[static_cast<std::size_t>(t.value)].kind == kind;
    }

    // Words that cannot serve as names. Typedef names are not among them, so foo can be a struct
    // tag even after "typedef struct foo foo;".
    bool IsKeyword(const std::string& w) const {
        return StorageWords().count(w) || QualifierWords().count(w) || TypeWords().count(w) ||
               w == "__attribute__" || w == "__attribute" || w == "__declspec" || w == "asm" ||
               w == "__asm" || w == "__asm__" || w == "sizeof";
    }
    // Decides from a single token and the typedefs known so far. In constant expressions this
    // tells a cast such as "(int)1" from a parenthesised value.
    bool StartsType(std::size_t ahead) const {
        const Token& t = Peek(ahead);
        if (t.kind == Tok::Param) {
            return IsParam(ahead, TypeParam::Kind::Type);
        }
        if (t.kind != Tok::Ident) {
            return false;
        }
        return StorageWords().count(t.text) || QualifierWords().count(t.text) ||
               TypeWords().count(t.text) || m_table.typedefs.count(t.text) ||
               t.text == "__attribute__";
    }

    // ---- specifiers ----

    Spec Specifiers() {
        // C allows specifiers in any order, so the loop collects them and the combination is
        // judged afterwards: "long unsigned int long" counts two longs, sets isUnsigned and ends
        // as "unsigned long long".
        Spec spec;
        bool isConst = false;
        int longs = 0;
        bool isShort = false, isSigned = false, isUnsigned = false;
        std::string base;  // void, bool, char, int, float, double
        bool any = false;
        const std::size_t start = m_pos;
        for (;;) {
            const Token& t = Peek();
            // A "$" type is a complete type, so it is taken only while no other type word has been
            // seen.
            if (t.kind == Tok::Param && IsParam(0, TypeParam::Kind::Type) && !spec.type &&
                base.empty() && !longs && !isShort && !isSigned && !isUnsigned) {
                spec.type = Param(t, TypeParam::Kind::Type).type;
                ++m_pos;
                any = true;
                continue;
            }
            if (t.kind != Tok::Ident) {
                break;
            }
            const std::string& w = t.text;
            if (w == "typedef") {
                spec.isTypedef = true;
            } else if (w == "static") {
                spec.isStatic = true;
            } else if (StorageWords().count(w)) {
            } else if (w == "const" || w == "__const") {
                isConst = true;
            } else if (QualifierWords().count(w)) {
            } else if (w == "__attribute__" || w == "__attribute" || w == "__declspec") {
                // AttributeList moves the cursor itself, as Record and Enum do below, so these
                // branches must not reach the shared ++m_pos. An attribute alone does not count as
                // a specifier, hence any stays as it is.
                AttributeList(spec.attrs);
                continue;
            } else if (w == "struct" || w == "union") {
                if (spec.type || !base.empty()) {
                    Fail("invalid combination of type specifiers");
                }
                ++m_pos;
                spec.type = Record(w == "union");
                any = true;
                continue;
            } else if (w == "enum") {
                if (spec.type || !base.empty()) {
                    Fail("invalid combination of type specifiers");
                }
                ++m_pos;
                spec.type = Enum();
                any = true;
                continue;
            } else if (w == "long") {
                ++longs;
            } else if (w == "short") {
                isShort = true;
            } else if (w == "signed" || w == "__signed__") {
                isSigned = true;
            } else if (w == "unsigned") {
                isUnsigned = true;
            } else if (w == "void" || w == "bool" || w == "_Bool" || w == "char" || w == "int" ||
                       w == "float" || w == "double") {
                if (!base.empty() || spec.type) {
                    Fail("invalid combination of type specifiers");
                }
                base = w == "_Bool" ? "bool" : w;
            } else if (w == "_Complex" || w == "__complex__" || w == "__int128") {
                Fail("'" + w + "' is not supported");
            } else if (!spec.type && base.empty() && !longs && !isShort && !isSigned &&
                       !isUnsigned && m_table.typedefs.count(w)) {
                // Reached only while no type has been given. In "int foo;" with foo already a
                // typedef, base is "int", so the loop stops at foo and leaves it to Declarator as
                // the declared name.
                spec.type = m_table.typedefs.at(w);
            } else {
                break;
            }
            any = true;
            ++m_pos;
        }
        if (!any) {
            Fail("declaration specifier expected", start);
        }
        if (!spec.type) {
            spec.type = Primitive(base, longs, isShort, isSigned, isUnsigned);
        } else if (!base.empty() || longs || isShort || isSigned || isUnsigned) {
            Fail("invalid combination of type specifiers");
        }
        // Applied after the loop because const may come before or after the type it qualifies. A
        // const that follows a "*" is handled in Declarator instead.
        if (isConst) {
            spec.type = m_table.Const(spec.type);
        }
        return spec;
    }

    const CType* Primitive(const std::string& base, int longs, bool isShort, bool isSigned,
                           bool isUnsigned) {
        // Fail does not return; the declared return type only lets "return bad()" stand where a
        // type is expected.
        auto bad = [&]() -> const CType* { Fail("invalid combination of type specifiers"); };
        if (isSigned && isUnsigned) {
            return bad();
        }
        const bool sized = longs || isShort || isSigned || isUnsigned;
        if (base == "void" || base == "bool" || base == "float") {
            return sized ? bad() : m_table.Prim(base);
        }
        if (base == "double") {
            if (longs == 1 && !isShort && !isSigned && !isUnsigned) {
                Fail("'long double' is not supported");
            }
            return sized ? bad() : m_table.Prim(base);
        }
        if (base == "char") {
            if (longs || isShort) {
                return bad();
            }
            // Plain char, signed char and unsigned char are three distinct types in C, so each has
            // its own name in the table.
            return m_table.Prim(isUnsigned ? "unsigned char" : isSigned ? "signed char" : "char");
        }
        // Reached when there were only storage or qualifier words, as in "static x;": a missing
        // type is not taken to mean int.
        if (base.empty() && !sized) {
            Fail("declaration specifier expected");
        }
        if (isShort && longs) {
            return bad();
        }
        if (longs > 2) {
            return bad();
        }
        // Here base is empty or "int" and longs is at most 2. "short", "short int" and "signed
        // short" therefore all give "short", and "unsigned" alone gives "unsigned int".
        std::string name = isShort ? "short" : longs == 2 ? "long long" : longs ? "long" : "int";
        return m_table.Prim(isUnsigned ? "unsigned " + name : name);
    }

    // __attribute__((...)) and __declspec(...): packed and aligned matter for layout; the
    // others are skipped.
    void AttributeList(Attributes& attrs) {
        // The GNU form has two pairs of parentheses and __declspec has one, so the form is
        // remembered for the closing side.
        const bool declspec = IsWord("__declspec");
        ++m_pos;
        Expect("(");
        if (!declspec) {
            Expect("(");
        }
        // An empty list, as in "__attribute__(())", is accepted because the loop then does not
        // run.
        while (!IsPunct(")")) {
            const Token& t = Peek();
            if (t.kind != Tok::Ident) {
                Fail("attribute name expected");
            }
            const std::string name = t.text;
            ++m_pos;
            if (name == "packed" || name == "__packed__") {
                attrs.packed = true;
            } else if ((name == "aligned" || name == "__aligned__") && !IsPunct("(")) {
                // Without an argument this asks for 16, the largest alignment accepted below.
                attrs.aligned = 16;
            } else if (name == "aligned" || name == "__aligned__" || name == "align") {
                Expect("(");
                const std::int64_t a = ConstExpr();
                Expect(")");
                // A power of two has a single bit set, which a & (a - 1) clears: 8 & 7 is 0, while
                // 12 & 11 is 8 and is refused.
                if (a <= 0 || (a & (a - 1)) != 0 || a > 16) {
                    Fail("alignment must be a power of two up to 16");
                }
                attrs.aligned = std::max(attrs.aligned, static_cast<std::size_t>(a));
            } else if (IsPunct("(")) {
                // The arguments of an attribute without a meaning here are passed over unread, as
                // in format(printf, 1, 2).
                SkipBalanced();
            }
            if (!Accept(",")) {
                break;
            }
        }
        Expect(")");
        if (!declspec) {
            Expect(")");
        }
    }

    // Skips a parenthesised group starting at the current "(".
    void SkipBalanced() {
        // Relies on the caller having seen the "(": the first pass raises depth to 1, and the loop
        // ends with the cursor just after the matching ")".
        int depth = 0;
        do {
            if (Peek().kind == Tok::End) {
                Fail("')' expected");
            }
            if (IsPunct("(")) {
                ++depth;
            } else if (IsPunct(")")) {
                --depth;
            }
            ++m_pos;
        } while (depth > 0);
    }

    // Attributes and asm labels may be mixed in any order, so one loop reads both. With a null
    // asmName a label is still parsed but dropped, as in records and enums.
    void AttributesAndAsm(Attributes& attrs, std::string* asmName) {
        for (;;) {
            if (IsWord("__attribute__") || IsWord("__attribute") || IsWord("__declspec")) {
                AttributeList(attrs);
            } else if (IsWord("asm") || IsWord("__asm") || IsWord("__asm__")) {
                ++m_pos;
                Expect("(");
                if (Peek().kind != Tok::String) {
                    Fail("symbol name expected");
                }
                if (asmName) {
                    *asmName = Peek().text;
                }
                ++m_pos;
                Expect(")");
            } else {
                return;
            }
        }
    }

    // An empty result means that no tag was written, which is fine before a "{" and an error
    // otherwise.
    std::string TagName() {
        const Token& t = Peek();
        if (t.kind == Tok::Ident && !IsKeyword(t.text)) {
            ++m_pos;
            return t.text;
        }
        if (IsParam(0, TypeParam::Kind::Name)) {
            ++m_pos;
            return Param(t, TypeParam::Kind::Name).name;
        }
        return "";
    }

    // One CType stands for a tag from its first mention on. "struct node *next" inside the body of
    // node therefore refers to the very object that Record completes afterwards.
    CType* TaggedType(const std::string& tag, Kind kind, bool isUnion) {
        auto it = m_table.tags.find(tag);
        if (it != m_table.tags.end()) {
            CType* t = it->second;
            // C keeps struct, union and enum tags in one name space, so "struct a" after "union a"
            // is an error.
            if (t->kind != kind || t->isUnion != isUnion) {
                Fail("'" + tag + "' defined as wrong kind of tag");
            }
            return t;
        }
        CType* t = kind == Kind::Enum ? m_table.NewEnum(tag) : m_table.NewRecord(isUnion, tag);
        m_table.tags[tag] = t;
        return t;
    }

    const CType* Record(bool isUnion) {
        const Nested level(*this);
        Attributes attrs;
        AttributesAndAsm(attrs, nullptr);
        const std::string tag = TagName();
        // Without a body this is a reference or a forward declaration, and the type returned may
        // still be incomplete.
        if (!IsPunct("{")) {
            if (tag.empty()) {
                Fail("struct name expected");
            }
            return TaggedType(tag, Kind::Record, isUnion);
        }
        ++m_pos;
        CType* rec =
            tag.empty() ? m_table.NewRecord(isUnion, "") : TaggedType(tag, Kind::Record, isUnion);
        // A forward declaration leaves complete false, so a body may still follow it; a body for a
        // finished record is refused.
        if (rec->complete) {
            Fail("attempt to redefine '" + TypeName(rec) + "'");
        }
        struct Member {
            std::string name;
            const CType* type;
            Attributes attrs;
        };
        // Members are collected first and laid out after the closing brace, because a "packed"
        // written there changes the offsets.
        std::vector<Member> members;
        while (!Accept("}")) {
            if (Peek().kind == Tok::End) {
                Fail("'}' expected");
            }
            if (Accept(";")) {
                continue;
            }
            Spec spec = Specifiers();
            if (Accept(";")) {
                // An anonymous struct or union member; a lone "struct foo;" declares nothing.
                if (spec.type->kind == Kind::Record && spec.type->name.empty()) {
                    members.push_back({"", spec.type, spec.attrs});
                }
                continue;
            }
            do {
                // Starts from the attributes shared by the whole declaration; those written after
                // a declarator are added to this member only.
                Member m{"", nullptr, spec.attrs};
                m.type = Declarator(spec.type, &m.name, false);
                if (IsPunct(":")) {
                    Fail("bit fields are not supported");
                }
                AttributesAndAsm(m.attrs, nullptr);
                if (m.name.empty()) {
                    Fail("member name expected");
                }
                members.push_back(std::move(m));
            } while (Accept(","));
            Expect(";");
        }
        AttributesAndAsm(attrs, nullptr);

        std::vector<Field> fields;
        // offset is the end of a struct so far and size the largest member of a union; only one of
        // the two is used for a given record.
        std::size_t offset = 0, size = 0, align = 1;
        int deepest = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            const CType* t = m.type;
            // An array without a size may end a struct, but not as its only member and not in a
            // union. It is the one incomplete type let through below.
            const bool flexible = t->kind == Kind::Array && t->count == kUnsized &&
                                  i + 1 == members.size() && !isUnion && i > 0;
            if (t->kind == Kind::Function) {
                Fail("member '" + m.name + "' has function type");
            }
            if (!t->complete && !flexible) {
                Fail("member '" + m.name + "' has incomplete type '" + TypeName(t) + "'");
            }
            // packed, on the record or on the member, drops the natural alignment to 1, and an
            // explicit aligned raises it again: a packed int with aligned(2) gets 2.
            std::size_t a = attrs.packed || m.attrs.packed ? 1 : t->align;
            a = std::max(a, m.attrs.aligned);
            // The names inside an anonymous member belong to the enclosing record too, so they are
            // searched as well. FindField requires its two outputs, but only its result matters
            // here.
            for (const Field& f : fields) {
                const CType* dummy;
                std::size_t off;
                if (!m.name.empty() &&
                    (f.name == m.name ||
                     (f.name.empty() && FindField(f.type, m.name, &dummy, &off)))) {
                    Fail("duplicate member '" + m.name + "'");
                }
            }
            if (isUnion) {
                fields.push_back({m.name, t, 0});
                size = std::max(size, t->size);
            } else {
                // Rounds offset up to the member's alignment, places the member and moves past it.
                // With a 4-byte int aligned to 4, {char a; int b; char c;} gets offsets 0, 4 and 8
                // and ends at 9, which the final rounding turns into a size of 12.
                if (!AlignSize(offset, a, &offset)) {
                    TooLarge(rec);
                }
                fields.push_back({m.name, t, offset});
                if (!AddSize(offset, t->size, &offset)) {
                    TooLarge(rec);
                }
            }
            align = std::max(align, a);
            deepest = std::max(deepest, t->depth);
        }
        align = std::max(align, attrs.aligned);
        try {
            // An error from DepthAbove is raised again through Fail so that it names a token and a
            // line.
            rec->depth = DepthAbove(deepest);
        } catch (const CError& e) {
            Fail(e.what());
        }
        rec->fields = std::move(fields);
        rec->align = align;
        // The size is made a multiple of the alignment so that each element in an array of this
        // record is aligned.
        if (!AlignSize(isUnion ? size : offset, align, &rec->size)) {
            TooLarge(rec);
        }
        // Set last, so a record whose layout failed above stays incomplete and can be declared
        // again.
        rec->complete = true;
        return rec;
    }

    const CType* Enum() {
        Attributes attrs;
        AttributesAndAsm(attrs, nullptr);
        const std::string tag = TagName();
        if (!IsPunct("{")) {
            if (tag.empty()) {
                Fail("enum name expected");
            }
            return TaggedType(tag, Kind::Enum, false);
        }
        ++m_pos;
        CType* e = tag.empty() ? m_table.NewEnum("") : TaggedType(tag, Kind::Enum, false);
        // The value of an enumerator without "=": one more than the one before, starting at 0. {A
        // = 5, B, C = B * 2} gives 5, 6 and 12; C can use B because a name is entered as soon as
        // its value is known.
        std::int64_t next = 0;
        bool negative = false, large = false;
        while (!Accept("}")) {
            const Token& t = Peek();
            if (t.kind != Tok::Ident || IsKeyword(t.text)) {
                Fail("enumerator name expected");
            }
            const std::string name = t.text;
            ++m_pos;
            std::int64_t value = next;
            if (Accept("=")) {
                value = ConstExpr();
            }
            // A value must fit in 32 bits, signed or unsigned. This also keeps value + 1 below
            // from overflowing.
            if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX)) {
                Fail("enumerator value out of range for '" + name + "'");
            }
            negative = negative || value < 0;
            large = large || value > INT32_MAX;
            AddSymbol(name, Symbol{Symbol::Kind::Constant, e, value, ""});
            next = value + 1;
            // After a comma the loop condition accepts "}" again, so a trailing comma is allowed.
            if (!Accept(",")) {
                Expect("}");
                break;
            }
        }
        // No 32-bit type holds both -1 and 0x80000000, so an enum that needs both is refused.
        if (negative && large) {
            Fail("enumerator values out of range");
        }
        // The enum is signed unless some value lies above INT32_MAX.
        e->isUnsigned = large;
        AttributesAndAsm(attrs, nullptr);
        return e;
    }

    // ---- declarators ----

    bool StartsNestedDeclarator(std::size_t ahead) const {
        // Tells the "(" of "int (*f)(void)" from that of a parameter list such as "int (int)". A
        // name that is not a type means grouping; a type or a ")" means parameters.
        const Token& t = Peek(ahead);
        if (t.kind == Tok::Punct) {
            return t.text == "*" || t.text == "(" || t.text == "^";
        }
        if (t.kind == Tok::Param) {
            return IsParam(ahead, TypeParam::Kind::Name);
        }
        if (t.kind != Tok::Ident) {
            return false;
        }
        // Calling conventions are qualifier words as well, so StartsType below would take them for
        // the start of a parameter. Here they belong to a declarator, as in "(__stdcall *f)".
        if (t.text == "__cdecl" || t.text == "__stdcall" || t.text == "__fastcall" ||
            t.text == "__thiscall" || t.text == "__attribute__") {
            return true;
        }
        return !StartsType(ahead) && !IsKeyword(t.text);
    }

    // One "[n]" or "(parameters)" after the name. Suffixes are stored before they are applied
    // because they take effect in the opposite order; at is the token that errors point to.
    struct Suffix {
        bool isArray;
        std::int64_t count;
        std::vector<const CType*> params;
        bool vararg;
        std::size_t at;
    };

    // Wraps base in what the declarator adds: first the "*" prefixes, then the suffixes, then a
    // parenthesised inner declarator. *name is left as the caller set it when no name is written,
    // so callers pass an empty string and test it afterwards.
    const CType* Declarator(const CType* base, std::string* name, bool allowVla) {
        const Nested level(*this);
        for (;;) {
            if (Accept("*")) {
                base = m_table.PointerTo(base);
                while (Peek().kind == Tok::Ident &&
                       (QualifierWords().count(Peek().text) || IsWord("__attribute__"))) {
                    if (IsWord("__attribute__")) {
                        Attributes ignored;
                        AttributeList(ignored);
                        continue;
                    }
                    if (IsWord("const") || IsWord("__const")) {
                        // A const after a "*" makes the pointer itself const, not what it points
                        // to.
                        base = m_table.Const(base);
                    }
                    ++m_pos;
                }
            } else if (IsPunct("&")) {
                Fail("references are not supported");
            } else if (Peek().kind == Tok::Ident && QualifierWords().count(Peek().text)) {
                ++m_pos;  // calling conventions
            } else if (IsWord("__attribute__") || IsWord("__attribute")) {
                Attributes ignored;
                AttributeList(ignored);
            } else {
                break;
            }
        }
        std::size_t nested = 0;
        if (IsPunct("(") && StartsNestedDeclarator(1)) {
            // The inner declarator applies to the type that the suffixes after the group build, so
            // the group is skipped now and read later. In "int (*f)(char)" the suffix first gives
            // a function returning int, and then "*f" makes f a pointer to it.
            nested = m_pos + 1;
            SkipBalanced();
        } else if (Peek().kind == Tok::Ident && !IsKeyword(Peek().text) &&
                   !m_table.typedefs.count(Peek().text)) {
            *name = Peek().text;
            ++m_pos;
        } else if (Peek().kind == Tok::Param && !IsParam(0, TypeParam::Kind::Type)) {
            *name = Param(Peek(), TypeParam::Kind::Name).name;
            ++m_pos;
        } else if (Peek().kind == Tok::Ident && m_table.typedefs.count(Peek().text) &&
                   (IsPunct(";", 1) || IsPunct(",", 1) || IsPunct("[", 1) || IsPunct("=", 1) ||
                    IsPunct(")", 1) || IsPunct(":", 1))) {
            // A typedef name declared again as an ordinary name, e.g. a member called "size_t".
            *name = Peek().text;
            ++m_pos;
        }
        std::vector<Suffix> suffixes;
        for (;;) {
            const std::size_t at = m_pos;
            if (Accept("[")) {
                // Stays kUnsized for empty brackets, while "[?]" gives kVla.
                std::int64_t count = kUnsized;
                if (Accept("?")) {
                    count = kVla;
                } else if (!IsPunct("]")) {
                    count = ConstExpr();
                    if (count < 0) {
                        Fail("negative array size", at);
                    }
                }
                Expect("]");
                suffixes.push_back({true, count, {}, false, at});
            } else if (Accept("(")) {
                Suffix s{false, 0, {}, false, at};
                Parameters(s.params, s.vararg);
                suffixes.push_back(std::move(s));
            } else {
                break;
            }
        }
        // Applied from last to first, because the innermost type is written last: "int a[2][3]"
        // first makes an array of 3 int and then an array of 2 of those.
        for (std::size_t i = suffixes.size(); i-- > 0;) {
            const Suffix& s = suffixes[i];
            try {
                if (s.isArray) {
                    if (s.count == kVla && (!allowVla || i != 0 || nested != 0)) {
                        Fail("'[?]' is only allowed for the outermost array of a created object",
                             s.at);
                    }
                    base = m_table.ArrayOf(base, s.count);
                } else {
                    base = m_table.FunctionOf(base, s.params, s.vararg);
                }
            } catch (const CError& e) {
                Fail(e.what(), s.at);
            }
        }
        if (nested != 0) {
            // The cursor goes back for the group and then returns to the end of the suffixes,
            // where the caller continues. The Expect in between also catches tokens in the group
            // that no declarator uses.
            const std::size_t end = m_pos;
            m_pos = nested;
            base = Declarator(base, name, false);
            Expect(")");
            m_pos = end;
        }
        return base;
    }

    // Called with the cursor just after the "(". "()" adds no parameters and leaves vararg alone;
    // "..." must come last, since a ")" has to follow it.
    void Parameters(std::vector<const CType*>& params, bool& vararg) {
        if (Accept(")")) {
            return;
        }
        for (;;) {
            if (Accept("...")) {
                vararg = true;
                Expect(")");
                return;
            }
            Spec spec = Specifiers();
            std::string name;
            const CType* t = Declarator(spec.type, &name, false);
            // C passes arrays and functions as pointers: "int a[4]" becomes "int *".
            if (t->kind == Kind::Array) {
                t = m_table.PointerTo(t->target);
            } else if (t->kind == Kind::Function) {
                t = m_table.PointerTo(t);
            }
            if (t->kind == Kind::Void) {
                // void is accepted only as the single unnamed parameter of "(void)", where it adds
                // nothing to the list.
                if (!params.empty() || !name.empty() || !IsPunct(")")) {
                    Fail("parameter of type 'void'");
                }
            } else {
                params.push_back(t);
            }
            if (Accept(")")) {
                return;
            }
            Expect(",");
        }
    }

    // ---- declarations ----

    void AddSymbol(const std::string& name, Symbol sym) {
        // The same declaration may be repeated, as headers often do. Types are compared by
        // address, so a repeat passes only if the table returned the same CType both times.
        auto [it, added] = m_table.symbols.emplace(name, sym);
        if (!added) {
            const Symbol& old = it->second;
            if (old.kind != sym.kind || old.type != sym.type || old.value != sym.value) {
                Fail("attempt to redefine '" + name + "'");
            }
            // A repeat may supply the asm name; one without it keeps the earlier name.
            if (!sym.asmName.empty()) {
                it->second.asmName = sym.asmName;
            }
        }
    }

    void Declaration() {
        Spec spec = Specifiers();
        // "struct foo {...};" and "enum {...};" end here, their effect on the table being already
        // done by Specifiers.
        if (Accept(";")) {
            return;
        }
        // Each declarator starts again from the same base: in "int *a, b;" only a is a pointer.
        do {
            std::string name;
            const CType* t = Declarator(spec.type, &name, false);
            std::string asmName;
            AttributesAndAsm(spec.attrs, &asmName);
            if (name.empty()) {
                Fail("identifier expected");
            }
            if (spec.isTypedef) {
                auto [it, added] = m_table.typedefs.emplace(name, t);
                // Repeating a typedef is allowed as long as it names the same type.
                if (!added && it->second != t) {
                    Fail("attempt to redefine '" + name + "'");
                }
            } else if (t->kind == Kind::Function) {
                // Checked separately so that a body gets its own message instead of a complaint
                // about a missing ";".
                if (IsPunct("{")) {
                    Fail("function definitions are not supported");
                }
                AddSymbol(name, Symbol{Symbol::Kind::Function, t, 0, asmName});
            } else if (Accept("=")) {
                // "static const int N = 4;" enters N as a constant, which later array sizes and
                // expressions can then use.
                const std::int64_t v = ConstExpr();
                if (!t->IsInteger()) {
                    Fail("only integer constants can be declared");
                }
                AddSymbol(name, Symbol{Symbol::Kind::Constant, t, v, ""});
            } else {
                if (t->kind == Kind::Void) {
                    Fail("variable '" + name + "' declared void");
                }
                AddSymbol(name, Symbol{Symbol::Kind::Variable, t, 0, asmName});
            }
        } while (Accept(","));
        Expect(";");
    }

    // ---- constant expressions (64-bit, wrapping like the hardware) ----

    std::int64_t ConstExpr() {
        const std::int64_t c = Binary(1);
        if (Accept("?")) {
            // The last arm recurses with no Unary in progress, so a long chain such as "a ? b : c
            // ? d : e" has to be counted here.
            const Nested level(*this);
            const std::int64_t a = ConstExpr();
            Expect(":");
            const std::int64_t b = ConstExpr();
            return c ? a : b;
        }
        return c;
    }

    // A higher number binds tighter. 0 means no binary operator, which is how an expression ends
    // at ")", "]", "," or "?".
    static int Precedence(const Token& t) {
        if (t.kind != Tok::Punct) {
            return 0;
        }
        static const std::pair<std::string_view, int> kOps[] = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
            {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
            {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [op, prec] : kOps) {
            if (t.text == op) {
                return prec;
            }
        }
        return 0;
    }

    // Precedence climbing: handles operators of at least minPrec and reads the right side with
    // prec + 1, so equal operators group to the left. 10 - 4 - 3 takes 4 alone as the right side,
    // gives 6 and then 3; in 1 + 2 * 3 the right side of "+" takes in the product.
    std::int64_t Binary(int minPrec) {
        std::int64_t lhs = Unary();
        for (;;) {
            const int prec = Precedence(Peek());
            if (prec == 0 || prec < minPrec) {
                return lhs;
            }
            const std::string op = Peek().text;
            const std::size_t at = m_pos++;
            const std::int64_t rhs = Binary(prec + 1);
            lhs = Apply(op, lhs, rhs, at);
        }
    }

    std::int64_t Apply(const std::string& op, std::int64_t a, std::int64_t b, std::size_t at) {
        // Sums, differences and products are computed unsigned because signed overflow is
        // undefined in C++, while unsigned arithmetic wraps.
        const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
        if (op == "+")
            return static_cast<std::int64_t>(ua + ub);
        if (op == "-")
            return static_cast<std::int64_t>(ua - ub);
        if (op == "*")
            return static_cast<std::int64_t>(ua * ub);
        if (op == "/" || op == "%") {
            if (b == 0) {
                Fail("division by zero in constant expression", at);
            }
            // The true quotient, 2 to the power 63, does not fit in 64 signed bits, and some
            // processors trap on this division, so the wrapped result is given directly.
            if (a == INT64_MIN && b == -1) {
                return op == "/" ? a : 0;
            }
            return op == "/" ? a / b : a % b;
        }
        if (op == "<<" || op == ">>") {
            // C++ leaves shifts of a 64-bit value by a negative count or by 64 and more undefined.
            if (b < 0 || b > 63) {
                Fail("shift count out of range", at);
            }
            // Left shifts use the unsigned value and right shifts the signed one, which repeats
            // the sign bit: -8 >> 1 is -4.
            return op == "<<" ? static_cast<std::int64_t>(ua << b) : a >> b;
        }
        if (op == "&")
            return a & b;
        if (op == "|")
            return a | b;
        if (op == "^")
            return a ^ b;
        if (op == "&&")
            return a && b;
        if (op == "||")
            return a || b;
        if (op == "==")
            return a == b;
        if (op == "!=")
            return a != b;
        if (op == "<")
            return a < b;
        if (op == ">")
            return a > b;
        if (op == "<=")
            return a <= b;
        // Only ">=" is left. An operator added to the table in Precedence needs its own branch
        // above, or it would be computed as ">=".
        return a >= b;
    }

    // Reads the type in a cast or after sizeof and stops before the ")". No name may be declared
    // there.
    const CType* TypeInExpression() {
        Spec spec = Specifiers();
        std::string name;
        const CType* t = Declarator(spec.type, &name, false);
        if (!name.empty()) {
            Fail("unexpected identifier");
        }
        return t;
    }

    std::int64_t Unary() {
        // This level also bounds nested parentheses, since each one comes back here through
        // ConstExpr and Binary.
        const Nested level(*this);
        if (Accept("-")) {
            // Negated as unsigned, so that the smallest 64-bit value wraps to itself instead of
            // overflowing.
            return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(Unary()));
        }
        if (Accept("+")) {
            return Unary();
        }
        if (Accept("~")) {
            return ~Unary();
        }
        if (Accept("!")) {
            return !Unary();
        }
        if (IsWord("sizeof") || IsWord("alignof") || IsWord("_Alignof") || IsWord("__alignof__") ||
            IsWord("__alignof")) {
            const bool size = IsWord("sizeof");
            ++m_pos;
            // Only a parenthesised type is accepted, so "sizeof x" and "sizeof(1)" fail here.
            if (!IsPunct("(") || !StartsType(1)) {
                Fail("'(' and a type expected");
            }
            ++m_pos;
            const CType* t = TypeInExpression();
            Expect(")");
            // For example, a struct that has so far only been named has no size yet.
            if (!t->complete) {
                Fail("size of '" + TypeName(t) + "' is unknown");
            }
            return static_cast<std::int64_t>(size ? t->size : t->align);
        }
        if (IsPunct("(") && StartsType(1)) {  // a cast
            ++m_pos;
            const CType* t = TypeInExpression();
            Expect(")");
            // The operand is read by Unary, so a cast binds tighter than the binary operators:
            // "(char)1 + 2" casts just the 1.
            const std::int64_t v = Unary();
            if (!t->IsInteger()) {
                Fail("only integer casts are allowed in constant expressions");
            }
            const auto u = static_cast<std::uint64_t>(v);
            const int bits = static_cast<int>(t->size * 8);
            // Must come before the mask, since shifting by 64 bits is undefined.
            if (bits >= 64) {
                return v;
            }
            // Cuts the value to the width of the type and, for a signed type whose top bit is set,
            // fills the bits above with ones. (unsigned char)300 gives 44; (signed char)200 keeps
            // 0xc8, whose top bit is set, and becomes -56.
            const std::uint64_t low = u & ((std::uint64_t{1} << bits) - 1);
            if (!t->isUnsigned && (low >> (bits - 1)) != 0) {
                return static_cast<std::int64_t>(low | ~((std::uint64_t{1} << bits) - 1));
            }
            return static_cast<std::int64_t>(low);
        }
        if (Accept("(")) {
            const std::int64_t v = ConstExpr();
            Expect(")");
            return v;
        }
        const Token& t = Peek();
        if (t.kind == Tok::Number) {
            ++m_pos;
            return t.value;
        }
        if (t.kind == Tok::Param) {
            ++m_pos;
            return Param(t, TypeParam::Kind::Number).number;
        }
        if (t.kind == Tok::Ident) {
            auto it = m_table.symbols.find(t.text);
            // Functions and variables share this table with the constants but have no value that
            // could be used here.
            if (it == m_table.symbols.end() || it->second.kind != Symbol::Kind::Constant) {
                Fail("undeclared identifier '" + t.text + "'");
            }
            ++m_pos;
            return it->second.value;
        }
        Fail("constant expression expected");
    }

    TypeTable& m_table;
    const std::vector<TypeParam>& m_params;
    // Filled by Lex and not changed afterwards, so Token references stay valid while the cursor
    // moves.
    std::vector<Token> m_toks;
    // Shared by the parsing methods. It moves forward, except where Declarator goes back to read a
    // parenthesised group.
    std::size_t m_pos = 0;
    int m_depth = 0;  // recursion levels in progress, see Nested
};

}  // namespace

// Entries go straight into the table, so when the text fails halfway, the declarations before the
// error are already there.
void ParseDeclarations(TypeTable& table, std::string_view text,
                       const std::vector<TypeParam>& params) {
    Parser(table, text, params).Declarations();
}

// This can add to the table as well: "struct foo *" enters the tag foo if it is new.
const CType* ParseTypeName(TypeTable& table, std::string_view text,
                           const std::vector<TypeParam>& params) {
    return Parser(table, text, params).TypeNameOnly();
}

}  // namespace lua::ffi
