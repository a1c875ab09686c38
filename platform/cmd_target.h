#pragma once
// Command and update handler tables. Each class returns its table from a function of its own
// (no registration at start-up); a table names the table of the base class, so a lookup walks
// from the most derived class to the base, and the first entry that matches wins.
//
//   const MessageMap* CMyView::GetMessageMap() const { return &Map(); }
//   const MessageMap& CMyView::Map() {
//       static const MessageMap map(&CView::Map(), {
//           ON_COMMAND(32780, &CMyView::OnMaximize),
//           ON_UPDATE_COMMAND_UI(32780, &CMyView::OnUpdateMaximize),
//       });
//       return map;
//   }
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

class CCmdTarget;

// What an update handler decides for one command: enabled, check mark, text.
class CCmdUI {
public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    UINT m_nID;

    virtual void Enable(bool on = true) { enabled_ = on; }
    virtual void SetCheck(int check = 1) { checked_ = check; }
    virtual void SetText(const std::string& text) { text_ = text; }

    bool IsEnabled() const { return enabled_; }
    int Checked() const { return checked_; }
    const std::optional<std::string>& Text() const { return text_; }

private:
    bool enabled_ = true;
    int checked_ = 0;
    std::optional<std::string> text_;
};

struct MessageMapEntry {
    UINT code = 0;  // notification code; 0 = menu command, accelerator or button click
    UINT firstId = 0, lastId = 0;
    std::function<void(CCmdTarget&, UINT id)> command;  // set for command entries
    std::function<void(CCmdTarget&, CCmdUI&)> update;   // set for update entries
};

class MessageMap {
public:
    MessageMap(const MessageMap* base, std::vector<MessageMapEntry> entries)
        : base_(base), entries_(std::move(entries)) {}

    // The first command entry for (id, code), this table first, then the base tables.
    const MessageMapEntry* FindCommand(UINT id, UINT code) const;
    const MessageMapEntry* FindUpdate(UINT id) const;

private:
    const MessageMap* base_;
    std::vector<MessageMapEntry> entries_;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    virtual const MessageMap* GetMessageMap() const { return &Map(); }
    static const MessageMap& Map();

    // This target's own command handler for (id, code), run; true when there was one.
    virtual bool OnCmdMsg(UINT id, UINT code);
    // This target's own update handler, run; true when there was one.
    virtual bool OnUpdateCmdMsg(CCmdUI* ui);
    bool HasCommandHandler(UINT id, UINT code = 0) const;
};

// Runs the first command handler for (id, code) along the route (null entries are skipped);
// true when one ran.
bool RouteCommand(std::span<CCmdTarget* const> route, UINT id, UINT code = 0);

// Runs the first update handler for ui.m_nID along the route. Without one the command is
// enabled exactly when a command handler exists on the route or handledElsewhere is set (an
// id that an OnCommand override handles), and disabled otherwise. True when a handler ran.
bool RouteUpdate(std::span<CCmdTarget* const> route, CCmdUI& ui, bool handledElsewhere);

// Table entries. T is the class whose member the entry calls; the entry is only reached on
// objects of that class (the table belongs to it).
template <class T>
MessageMapEntry ON_COMMAND(UINT id, void (T::*fn)()) {
    return {0, id, id, [fn](CCmdTarget& t, UINT) { (static_cast<T&>(t).*fn)(); }, {}};
}
template <class T>
MessageMapEntry ON_COMMAND_RANGE(UINT first, UINT last, void (T::*fn)(UINT)) {
    return {0, first, last, [fn](CCmdTarget& t, UINT id) { (static_cast<T&>(t).*fn)(id); }, {}};
}
template <class T>
MessageMapEntry ON_CONTROL(UINT code, UINT id, void (T::*fn)()) {
    return {code, id, id, [fn](CCmdTarget& t, UINT) { (static_cast<T&>(t).*fn)(); }, {}};
}
template <class T>
MessageMapEntry ON_BN_CLICKED(UINT id, void (T::*fn)()) {
    return ON_CONTROL(0, id, fn);
}
template <class T>
MessageMapEntry ON_EN_CHANGE(UINT id, void (T::*fn)()) {
    return ON_CONTROL(0x0300, id, fn);
}
template <class T>
MessageMapEntry ON_UPDATE_COMMAND_UI(UINT id, void (T::*fn)(CCmdUI*)) {
    return {0, id, id, {}, [fn](CCmdTarget& t, CCmdUI& ui) { (static_cast<T&>(t).*fn)(&ui); }};
}
template <class T>
MessageMapEntry ON_UPDATE_COMMAND_UI_RANGE(UINT first, UINT last, void (T::*fn)(CCmdUI*)) {
    return {0, first, last, {}, [fn](CCmdTarget& t, CCmdUI& ui) { (static_cast<T&>(t).*fn)(&ui); }};
}

}  // namespace platform
