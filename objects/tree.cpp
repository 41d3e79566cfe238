/*
 * Keeps the object tree: top-level objects owned by the root, collections of member objects, text
 * values and links, plus a name index that finds any live object by its unique name. Each change
 * reports through FireEvent, which rewrites one shared event record and calls every enabled
 * handler in turn. Creation fires after the thing is listed and indexed. Removal runs Discard
 * first (deletion events, unindexing, unlinking referrers), and only then does the caller unlist
 * and destroy. Links keep their target's referrers list in step, so a vanishing object can clear
 * every link that points at it.
 */
#include "objects/tree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "componentclasses/tllist.h"

namespace {

// Digit set for NewUniqueName; index n % 36 picks one, so it covers 0 to 35.
constexpr char kBase36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Linear scan that returns the first match; with duplicate names the earlier entry wins, and an
// empty list gives nullptr.
template <typename T>
T* FindByName(const TLList<T>& list, std::string_view name) {
    for (T* item : list) {
        if (item->name == name) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace

// ---- links ----

TAE_KeyObject::~TAE_KeyObject() {
    // Without this the target's referrers would keep an entry for a link that no longer exists.
    if (target != nullptr) {
        target->referrers.Remove(owner, false);
    }
}

void TAE_KeyObject::SetTarget(std::string_view targetNameNew) {
    // An unchanged name fires nothing, so a repeated statement is silent.
    if (targetNameNew == targetName) {
        return;
    }
    targetName = targetNameNew;
    TAE_Root* root = owner->root;
    if (target != nullptr) {
        // The cleared event (linkStays) fires while target still points at the old object, so
        // handlers can see what is being unlinked.
        root->FireEvent(true, owner, nullptr, this, true);
        target->referrers.Remove(owner, false);
    }
    target = nullptr;
    // An empty name ends here: SetTarget("") fires only the cleared event, while a change from A
    // to B fires cleared and then set.
    if (!targetName.empty()) {
        // A copy: a handler of the created event could change targetName.
        const std::string wanted = targetName;
        // A missing target is created at top level, which fires its own created event before the
        // link-set event below.
        target = root->FindObject(wanted, true);
        if (target != nullptr) {
            target->referrers.Append(owner);
        }
        root->FireEvent(false, owner, nullptr, this);
    }
}

// ---- objects ----

TAE_Object::TAE_Object(TAE_KeyCollection* ownerCollection, std::string_view ownName, TAE_Root* rootOfTree)
    : TAE_ObjectBase(rootOfTree, ownName), owner(ownerCollection) {
    intTags.fill(-1);
    ptrTags.fill(nullptr);
}

TAE_Object::~TAE_Object() {
    // Links elsewhere that point here lose their target, so none dangles. (Discard
    // has done this with events already, except for star objects and at the end
    // of the whole tree, where nobody listens.)
    for (TAE_Object* referrer : referrers) {
        for (TAE_KeyObject* key : referrer->keys) {
            if (key->target == this) {
                key->target = nullptr;
                key->targetName.clear();
            }
        }
    }
    referrers.Clear();
    collections.Clear();
    // Destroying the links runs ~TAE_KeyObject, which drops this object from its targets'
    // referrers.
    keys.Clear();
    values.Clear();
}

TAE_KeyCollection* TAE_Object::FindCollection(std::string_view collectionName, bool create) {
    if (TAE_KeyCollection* found = FindByName(collections, collectionName)) {
        return found;
    }
    // A star object never gets collections, so a create request on it yields nullptr.
    if (!create || star_) {
        return nullptr;
    }
    return collections.Append(std::make_unique<TAE_KeyCollection>(this, collectionName, root));
}

TAE_KeyValue* TAE_Object::FindValue(std::string_view valueName, bool create) {
    if (TAE_KeyValue* found = FindByName(values, valueName)) {
        return found;
    }
    if (!create) {
        return nullptr;
    }
    // A new value starts empty and fires nothing; SetValue(name, "") on it then also fires
    // nothing, since the texts match.
    return values.Append(std::make_unique<TAE_KeyValue>(TAE_KeyValue{std::string(valueName), {}}));
}

TAE_KeyObject* TAE_Object::FindKey(std::string_view keyName, bool create) {
    if (TAE_KeyObject* found = FindByName(keys, keyName)) {
        return found;
    }
    if (!create) {
        return nullptr;
    }
    // A new link is unlinked and silent; its first event comes from SetTarget.
    return keys.Append(std::make_unique<TAE_KeyObject>(this, keyName));
}

void TAE_Object::SetValue(std::string_view valueName, std::string_view text) {
    TAE_KeyValue* value = FindValue(valueName, true);
    if (value->value != text) {
        value->value = text;
        root->FireEvent(false, this, value, nullptr);
    }
}

std::string TAE_Object::GetValue(std::string_view valueName) const {
    const TAE_KeyValue* value = FindByName(values, valueName);
    // A missing value reads as "", the same as an empty one.
    return value != nullptr ? value->value : std::string();
}

void TAE_Object::RemoveMember(std::string_view memberName) {
    if (!memberName.empty() && memberName.front() == '[') {
        if (TAE_KeyCollection* collection = FindCollection(memberName, false)) {
            // The collection object itself stays (empty): a user may hold it, and no
            // statement could tell the other side that it went.
            collection->Clear();
            // The star object goes without any event.
            collection->starObject.reset();
        }
        return;
    }
    // One name can be both a value and a link; both go, each announced while it still exists.
    if (TAE_KeyValue* value = FindValue(memberName, false)) {
        root->FireEvent(true, this, value, nullptr);
        values.Remove(value, true);
    }
    if (TAE_KeyObject* key = FindKey(memberName, false)) {
        root->FireEvent(true, this, nullptr, key);
        keys.Remove(key, true);
    }
}

void TAE_Object::Discard() {
    // Set first, so links from this object to its own members are not reported as cleared when
    // those members are discarded below.
    discarded_ = true;
    for (TAE_KeyCollection* collection : collections) {
        // Members go first, so events run bottom-up: member deletions, then this object's values,
        // links and finally the object itself.
        collection->Clear();
    }
    for (TAE_KeyValue* value : values) {
        root->FireEvent(true, this, value, nullptr);
    }
    for (TAE_KeyObject* key : keys) {
        root->FireEvent(true, this, nullptr, key);
    }
    root->FireEvent(true, this, nullptr, nullptr);
    // Once unindexed, FindObject and FindMember no longer return it, and its name can be reused.
    root->index.Remove(this);
    UnlinkReferrers();
}

void TAE_Object::UnlinkReferrers() {
    // Cleared first and reported after, so that no handler sees a half-done list.
    std::vector<std::pair<TAE_Object*, TAE_KeyObject*>> cleared;
    for (TAE_Object* referrer : referrers) {
        for (TAE_KeyObject* key : referrer->keys) {
            if (key->target == this) {
                key->target = nullptr;
                key->targetName.clear();
                // Objects that go down with this one say nothing more about their links.
                if (!referrer->discarded_) {
                    cleared.emplace_back(referrer, key);
                }
            }
        }
    }
    // Drops every entry at once, including the several entries of an object with several links
    // here.
    referrers.Clear();
    for (const auto& [referrer, key] : cleared) {
        root->FireEvent(true, referrer, nullptr, key, true);
    }
}

void TAE_Object::SetOwner(TAE_KeyCollection* collection) {
    if (collection == owner) {
        return;
    }
    // The object leaves the list that holds it, so no two lists claim it.
    if (owner == nullptr) {
        // Top-level objects live in the root's list; removal here only unlists, so the object
        // survives the move.
        root->objects.Remove(this, false);
    } else {
        owner->members.Remove(this, false);
    }
    owner = collection;
}

TLList<TAE_Object>* TAE_Object::GetReferrers(bool create) {
    // The list always exists; create only decides whether an empty one is handed back instead of
    // nullptr.
    return (create || !referrers.Empty()) ? &referrers : nullptr;
}

// Counts owners up to the top: X alone gives 1, A.[c].X gives 2 (c's owner A has no owner).
int TAE_Object::Depth() const {
    int depth = 1;
    for (const TAE_KeyCollection* c = owner; c != nullptr && c->ownerObject != nullptr; c = c->ownerObject->owner) {
        ++depth;
    }
    return depth;
}

// Recursive; star objects are not members and do not count. A holding B holding C gives Height(A)
// = 2.
int TAE_Object::Height() const {
    int height = 0;
    for (const TAE_KeyCollection* collection : collections) {
        for (const TAE_Object* member : collection->members) {
            height = std::max(height, 1 + member->Height());
        }
    }
    return height;
}

// Joins names with "." up the owners, e.g. "A.[c].X", the collection part coming from its own
// GetPath.
std::string TAE_Object::GetPath() const {
    if (owner == nullptr) {
        return name;
    }
    return owner->GetPath() + "." + name;
}

// ---- collections ----

TAE_KeyCollection::TAE_KeyCollection(TAE_Object* owner, std::string_view ownName, TAE_Root* rootOfTree)
    : TAE_ObjectBase(rootOfTree, ownName), ownerObject(owner) {}

TAE_KeyCollection::~TAE_KeyCollection() = default;

TAE_Object* TAE_KeyCollection::FindMember(std::string_view memberName, bool create) {
    // Every member is indexed under its unique name, so the index answers what a
    // scan of a long member list would.
    TAE_Object* object = root->index.Find(memberName);
    // Names are unique across the tree, so an indexed object owned elsewhere is adopted rather
    // than duplicated: "A.[c].X" with X at top level moves X into [c].
    if (object != nullptr && object->owner == this) {
        return object;
    }
    // Empty names never create an object.
    if (!create || memberName.empty()) {
        return nullptr;
    }
    const int depth = ownerObject != nullptr ? ownerObject->Depth() + 1 : 1;
    if (object != nullptr) {
        // Adopting an object into its own subtree would make a loop that nothing owns.
        for (const TAE_Object* up = ownerObject; up != nullptr;
             up = up->owner != nullptr ? up->owner->ownerObject : nullptr) {
            if (up == object) {
                return nullptr;
            }
        }
        // The whole moved subtree must fit: at depth 63 an object of height 2 would reach 65 > 64
        // and is refused.
        if (depth + object->Height() > kTreeMaxDepth) {
            return nullptr;
        }
        object->SetOwner(this);
    } else {
        if (depth > kTreeMaxDepth) {
            return nullptr;
        }
        object = new TAE_Object(this, memberName, root);
        root->index.Insert(object);
    }
    members.Append(object);
    // An adopted object gets only this created event; its old place reports no deletion.
    root->FireEvent(false, object, nullptr, nullptr);
    return object;
}

void TAE_KeyCollection::Clear() {
    for (TAE_Object* member : members) {
        member->Discard();
    }
    members.Clear();
}

TAE_Object* TAE_KeyCollection::StarObject(bool create) {
    if (starObject == nullptr && create) {
        // Not indexed, so FindObject never finds it; star_ is set before the event so handlers see
        // IsStar.
        starObject = std::make_unique<TAE_Object>(this, "star" + name, root);
        starObject->star_ = true;
        root->FireEvent(false, starObject.get(), nullptr, nullptr);
    }
    return starObject.get();
}

std::string TAE_KeyCollection::GetPath() const {
    return (ownerObject != nullptr ? ownerObject->GetPath() : std::string()) + "." + name;
}

// ---- root ----

TAE_Root::TAE_Root() : TAE_ObjectBase(nullptr, "root") {}

TAE_Root::~TAE_Root() {
    // Disabled before anything is destroyed, so no handler runs on a half-torn tree.
    handlers.enabled = false;
    handlers.items.Clear();
    objects.Clear();
    actions.Clear();
}

TAE_Object* TAE_Root::FindObject(std::string_view objectName, bool create) {
    // The index reaches objects at any depth, but new ones are only made at top level.
    if (TAE_Object* found = index.Find(objectName)) {
        return found;
    }
    if (!create || objectName.empty()) {
        return nullptr;
    }
    TAE_Object* object = objects.Append(std::make_unique<TAE_Object>(nullptr, objectName, this));
    index.Insert(object);
    FireEvent(false, object, nullptr, nullptr);
    return object;
}

bool TAE_Root::AddHandler(TAE_Callback callback, void* userData) {
    for (const TAEObjectHandlerItem* item : handlers.items) {
        // A handler is the pair of callback and userData; the same callback with other userData is
        // added again.
        if (item->callback == callback && item->userData == userData) {
            return false;
        }
    }
    handlers.items.Append(std::make_unique<TAEObjectHandlerItem>(TAEObjectHandlerItem{callback, userData}));
    return true;
}

bool TAE_Root::DeleteMember(std::string_view objectName, std::string_view memberName) {
    TAE_Object* object = FindObject(objectName, false);
    if (object == nullptr) {
        return false;
    }
    if (!memberName.empty()) {
        object->RemoveMember(memberName);
        // Member removal answers false even when something was removed.
        return false;
    }
    object->Discard();
    if (object->owner != nullptr) {
        // Removal from the holding list destroys it, after Discard has done the events and
        // unindexing.
        object->owner->members.Remove(object, true);
    } else {
        objects.Remove(object, true);
    }
    return true;
}

std::string TAE_Root::NewUniqueName(std::string_view prefix) {
    // Random part below 10^9 plus the index count, written in base 36: n = 71 gives "z" then "1"
    // in front, so "1z"; n = 0 gives "0".
    std::uint64_t n = index.NextRandom() % 1000000000u + index.count;
    std::string digits;
    do {
        digits.insert(digits.begin(), kBase36[n % 36]);
        n /= 36;
    } while (n != 0);
    return std::string(prefix) + digits;
}

void TAE_Root::FireEvent(bool deleted, TAE_Object* object, TAE_KeyValue* value, TAE_KeyObject* key, bool linkStays) {
    TAE_Event& event = handlers.event;
    event.deleted = deleted;
    event.object = object;
    event.value = value;
    event.key = key;
    event.linkStays = linkStays;
    // The record is written even when handlers are off, so it always holds the latest event.
    if (!handlers.enabled) {
        return;
    }
    for (const TAEObjectHandlerItem* item : handlers.items) {
        // Set again for every handler: a nested change in an earlier one rewrote it.
        event.deleted = deleted;
        event.object = object;
        event.value = value;
        event.key = key;
        event.linkStays = linkStays;
        item->callback(item->userData, &event);
    }
}
