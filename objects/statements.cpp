/*
 * Turns object trees into the statement text exchanged with the server, and applies such text back
 * to a TAE_Root. Writing walks an object, its values, its links and its collection members
 * recursively, ending every statement with ";\r\n"; DescribeEvent renders one change the same way.
 * Reading splits text at a ';' followed by a line end or the end of the text. It sends "delete "
 * statements to DeleteMember, and otherwise lets the root, object and collection readers each take
 * one token off parser.line and pass the parser down. An Apply made during an apply is applied at
 * once and queued, and the outermost call runs the queued texts again in turn.
 */
#include "objects/statements.h"

namespace {

constexpr std::string_view kEnd = ";\r\n";
constexpr std::string_view kDelete = "delete ";

// Characters dropped before a token; '.' and ',' separate names, so "X.score" reads as "X" and
// then "score".
bool IsTokenSkip(char c) { return c == '\n' || c == '\r' || c == ';' || c == ' ' || c == '.' || c == ','; }

// A lone '-' does not end a token, so "a-b" stays one name while "a->b" splits at the arrow.
bool IsTokenEnd(std::string_view t, std::size_t j) {
    const char c = t[j];
    return c == '=' || c == '.' || c == ';' || c == ',' || (c == '-' && j + 1 < t.size() && t[j + 1] == '>');
}

bool IsStatementGap(char c) { return c == '\r' || c == '\n' || c == ';' || c == ' ' || c == '\t'; }

void AppendHeader(std::string& out, const TAE_Object& object) {
    // A collection member is written as "H.[b].X": the collection's owning object, the collection
    // and the member. Any other object is written with its path.
    if (object.owner != nullptr && object.owner->ownerObject != nullptr) {
        out += object.owner->ownerObject->name;
        out += '.';
        out += object.owner->name;
        out += '.';
        out += object.name;
    } else {
        out += object.GetPath();
    }
}

// Example: value score of X holding 3 gives "X.score=3;\r\n".
void AppendValueStatement(std::string& out, const TAE_Object& object, const TAE_KeyValue& value) {
    out += object.name;
    out += '.';
    out += value.name;
    out += '=';
    out += value.value;
    out += kEnd;
}

void AppendLinkStatement(std::string& out, const TAE_Object& object, const TAE_KeyObject& key) {
    out += object.name;
    out += '.';
    out += key.name;
    out += "->";
    out += key.targetName;
    out += kEnd;
}

void AppendObjectStatements(std::string& out, const TAE_Object& object, bool publicOnly);

void AppendCollectionStatements(std::string& out, const TAE_KeyCollection& collection, bool publicOnly) {
    // The star object is written before the named members.
    if (collection.starObject != nullptr) {
        AppendObjectStatements(out, *collection.starObject, publicOnly);
    }
    for (const TAE_Object* member : collection.members) {
        AppendObjectStatements(out, *member, publicOnly);
    }
}

void AppendObjectStatements(std::string& out, const TAE_Object& object, bool publicOnly) {
    // A private object is skipped together with everything below it.
    if (publicOnly && IsPrivateName(object.name)) {
        return;
    }
    AppendHeader(out, object);
    out += kEnd;
    for (const TAE_KeyValue* value : object.values) {
        AppendValueStatement(out, object, *value);
    }
    for (const TAE_KeyObject* key : object.keys) {
        AppendLinkStatement(out, object, *key);
    }
    for (const TAE_KeyCollection* collection : object.collections) {
        AppendCollectionStatements(out, *collection, publicOnly);
    }
}

void ApplyDeletion(TAE_Root& root, std::string_view statement) {
    // "delete X.score" splits at the '.' into DeleteMember("X", "score"), and "delete X" gives
    // DeleteMember("X", {}). A space is looked for before a '.', so "delete X score" works too.
    const std::string_view rest = TrimBlanks(statement.substr(kDelete.size()));
    std::size_t split = rest.find(' ');
    if (split == std::string_view::npos) {
        split = rest.find('.');
    }
    if (split == std::string_view::npos) {
        root.DeleteMember(rest, {});
        return;
    }
    root.DeleteMember(rest.substr(0, split), TrimBlanks(rest.substr(split + 1)));
}

}  // namespace

namespace {

enum class Token { kNone, kName, kAssign, kArrow };

// Takes the next token off the front of line; its text goes into *text unless
// that is null. The buffer is reused, so reading allocates nothing per token.
Token TakeToken(std::string& line, std::string* text) {
    // "X.score=3" is read as the name "X" (leaving ".score=3"), then the name "score" (leaving
    // "=3"), then kAssign, leaving "3" as the value.
    const std::string_view t = line;
    const std::size_t n = t.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
        const bool arrow = t[i] == '-' && i + 1 < n && t[i + 1] == '>';
        // An operator is recognised only before any name character, after the skipped separators.
        if (arrow || t[i] == '=') {
            const std::size_t length = arrow ? 2 : 1;
            if (text != nullptr) {
                text->assign(line, i, length);
            }
            line.erase(0, i + length);
            return arrow ? Token::kArrow : Token::kAssign;
        }
        if (!IsTokenSkip(t[i])) {
            break;
        }
    }
    if (i == n) {
        return Token::kNone;
    }
    // The token runs from its first character to the next token end.
    std::size_t j = i + 1;
    while (j < n && !IsTokenEnd(t, j)) {
        ++j;
    }
    if (text != nullptr) {
        text->assign(line, i, j - i);
    }
    line.erase(0, j);
    return Token::kName;
}

}  // namespace

std::string_view FirstStatement(std::string_view text, std::string_view& rest) {
    std::size_t end = text.size();
    // Only a ';' that ends the text or is followed by CR or LF ends a statement: "X.t=a;b;\r\nY"
    // gives "X.t=a;b" with rest "Y".
    for (std::size_t at = text.find(';'); at != std::string_view::npos; at = text.find(';', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] == '\r' || text[at + 1] == '\n') {
            end = at;
            break;
        }
    }
    std::size_t next = end;
    // Separators after the statement are passed over, so rest starts at the next statement.
    // Callers may pass the same view as text and rest.
    while (next < text.size() && IsStatementGap(text[next])) {
        ++next;
    }
    rest = text.substr(next);
    return text.substr(0, end);
}

std::string NextToken(TAEOS_Parser& parser) {
    std::string text;
    TakeToken(parser.line, &text);
    return text;
}

std::string DescribeEvent(const TAE_Event& event, bool publicOnly) {
    const TAE_Object* object = event.object;
    // Nothing is written for a missing object or, when publicOnly, for a private one.
    if (object == nullptr || (publicOnly && IsPrivateName(object->name))) {
        return {};
    }
    std::string out;
    if (event.deleted) {
        if (event.key != nullptr && event.linkStays) {
            // The link stays: cleared for good, or about to point elsewhere (the
            // *link set* event that follows says where).
            if (event.key->targetName.empty()) {
                AppendLinkStatement(out, *object, *event.key);
            }
            return out;
        }
        // Deleting a value or link gives "delete X.score"; deleting the object itself gives
        // "delete X".
        out = kDelete;
        out += object->name;
        if (event.value != nullptr) {
            out += '.';
            out += event.value->name;
        } else if (event.key != nullptr) {
            out += '.';
            out += event.key->name;
        }
        return out;
    }
    if (event.value != nullptr) {
        AppendValueStatement(out, *object, *event.value);
    } else if (event.key != nullptr) {
        AppendLinkStatement(out, *object, *event.key);
    } else {
        AppendHeader(out, *object);
    }
    return out;
}

// ---- writing ----

std::string TAE_Object::WriteStatements(bool publicOnly) const {
    std::string out;
    AppendObjectStatements(out, *this, publicOnly);
    return out;
}

std::string TAE_KeyCollection::WriteStatements(bool publicOnly) const {
    std::string out;
    AppendCollectionStatements(out, *this, publicOnly);
    return out;
}

std::string TAE_Root::WriteStatements(bool publicOnly) const {
    std::string out;
    // Every top-level object is named first: a link to one further down would
    // otherwise create it early on the reading side and change the order.
    for (const TAE_Object* object : objects) {
        if (!(publicOnly && IsPrivateName(object->name))) {
            out += object->name;
            out += kEnd;
        }
    }
    for (const TAE_Object* object : objects) {
        AppendObjectStatements(out, *object, publicOnly);
    }
    return out;
}

// ---- reading ----

// The three readers share parser.token: each is done with its name before it
// hands the parser on.
void TAE_Root::ReadStatement(TAEOS_Parser& parser) {
    while (TakeToken(parser.line, &parser.token) != Token::kNone) {
        // Each name is looked up with creation allowed, so a statement may name an object not yet
        // in the tree. A failed lookup drops the rest of the statement.
        TAE_Object* object = FindObject(parser.token, true);
        if (object == nullptr) {
            parser.line.clear();
            return;
        }
        object->ReadStatement(parser);
    }
}

void TAE_Object::ReadStatement(TAEOS_Parser& parser) {
    if (TakeToken(parser.line, &parser.token) == Token::kNone) {
        return;
    }
    // A token starting with '[' names a collection, and the rest of the statement is read inside
    // it.
    if (parser.token.front() == '[') {
        TAE_KeyCollection* collection = FindCollection(parser.token, true);
        if (collection == nullptr) {
            parser.line.clear();
            return;
        }
        collection->ReadStatement(parser);
        return;
    }
    // The operator's text is not kept, so parser.token still holds the value or link name.
    const Token op = TakeToken(parser.line, nullptr);
    if (op == Token::kAssign) {
        TAE_KeyValue* value = FindValue(parser.token, true);
        // The value is the whole untrimmed rest of the statement. Only a changed value is stored
        // and fires an event.
        if (value->value != parser.line) {
            value->value.assign(parser.line);
            root->FireEvent(false, this, value, nullptr);
        }
    } else if (op == Token::kArrow) {
        // A link target is trimmed, unlike a value.
        const std::string target(TrimBlanks(parser.line));
        TAE_KeyObject* key = FindKey(parser.token, true);
        if (key->targetName != target) {
            key->SetTarget(target);
        }
    }
    // One assignment or link per statement; anything left is discarded.
    parser.line.clear();
}

void TAE_KeyCollection::ReadStatement(TAEOS_Parser& parser) {
    if (TakeToken(parser.line, &parser.token) == Token::kNone) {
        return;
    }
    // "*" selects the collection's star object; any other token names a member, made if missing.
    TAE_Object* object = parser.token == "*" ? StarObject(true) : FindMember(parser.token, true);
    if (object == nullptr) {
        parser.line.clear();
        return;
    }
    object->ReadStatement(parser);
}

void TAE_Root::Apply(std::string_view text) {
    // An apply nested inside another is carried out at once and also queued, so the outermost call
    // applies it once more.
    if (applyDepth > 0) {
        actions.Append(std::make_unique<TAE_Action>(TAE_Action{"Update", std::string(text)}));
    }
    ++applyDepth;
    ApplyNow(text);
    --applyDepth;
    if (applyDepth > 0) {
        return;
    }
    applyDepth = 0;
    // Texts that handlers queued are applied once more now, one after another
    // (a loop, where a chain of nested calls could grow without bound).
    for (;;) {
        TAE_Action* action = nullptr;
        // The first "Update" action is taken; actions with other names stay in the list.
        for (TAE_Action* candidate : actions) {
            if (candidate->name == "Update") {
                action = candidate;
                break;
            }
        }
        if (action == nullptr) {
            return;
        }
        actions.Remove(action, false);
        // The action leaves the list and is freed once its text has been applied.
        const std::unique_ptr<TAE_Action> owned(action);
        // The depth is raised again, so texts that handlers apply now are queued in turn.
        ++applyDepth;
        ApplyNow(owned->text);
        --applyDepth;
    }
}

void TAE_Root::ApplyNow(std::string_view text) {
    // Text after the first NUL byte is ignored.
    text = text.substr(0, text.find('\0'));
    TAEOS_Parser parser;
    while (!text.empty()) {
        const std::string_view statement = FirstStatement(text, text);
        // Empty statements and those longer than kMaxStatementLength are skipped; the loop still
        // advances, because FirstStatement has already moved text on.
        if (statement.empty() || statement.size() > kMaxStatementLength) {
            continue;
        }
        if (statement.front() == 'd' && statement.starts_with(kDelete)) {
            ApplyDeletion(*this, statement);
            continue;
        }
        // The parser's line is the read cursor that the readers consume.
        parser.line = statement;
        ReadStatement(parser);
    }
}
