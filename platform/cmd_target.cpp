/*
 * Finds and runs command and update handlers through tables linked from derived class to base.
 * Routing offers a message to each target in order and stops at the first that has a handler,
 * whatever that handler then does.
 */
#include "platform/cmd_target.h"

namespace platform {

const MessageMapEntry* MessageMap::FindCommand(UINT id, UINT code) const {
    for (const MessageMap* m = this; m; m = m->base_)
        for (const MessageMapEntry& e : m->entries_)
            if (e.command && e.code == code && id >= e.firstId && id <= e.lastId) return &e;
    return nullptr;
}

const MessageMapEntry* MessageMap::FindUpdate(UINT id) const {
    for (const MessageMap* m = this; m; m = m->base_)
        for (const MessageMapEntry& e : m->entries_)
            if (e.update && id >= e.firstId && id <= e.lastId) return &e;
    return nullptr;
}

// The empty root table, with a null base that ends every lookup reaching it.
const MessageMap& CCmdTarget::Map() {
    static const MessageMap map(nullptr, {});
    return map;
}

bool CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const MessageMap* map = GetMessageMap();
    const MessageMapEntry* e = map ? map->FindCommand(id, code) : nullptr;
    if (!e) return false;
    e->command(*this, id);
    return true;
}

bool CCmdTarget::OnUpdateCmdMsg(CCmdUI* ui) {
    const MessageMap* map = GetMessageMap();
    const MessageMapEntry* e = map ? map->FindUpdate(ui->m_nID) : nullptr;
    if (!e) return false;
    e->update(*this, *ui);
    return true;
}

bool CCmdTarget::HasCommandHandler(UINT id, UINT code) const {
    const MessageMap* map = GetMessageMap();
    return map && map->FindCommand(id, code);
}

bool RouteCommand(std::span<CCmdTarget* const> route, UINT id, UINT code) {
    for (CCmdTarget* t : route)
        if (t && t->OnCmdMsg(id, code)) return true;
    return false;
}

bool RouteUpdate(std::span<CCmdTarget* const> route, CCmdUI& ui, bool handledElsewhere) {
    for (CCmdTarget* t : route)
        if (t && t->OnUpdateCmdMsg(&ui)) return true;
    // Reached only after every target has declined the update, so a handler late in the route
    // still outranks this default.
    bool handled = handledElsewhere;
    for (CCmdTarget* t : route)
        if (!handled && t && t->HasCommandHandler(ui.m_nID)) handled = true;
    ui.Enable(handled);
    return false;
}

}  // namespace platform
