// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_context_menu.hpp"

#include <vector>

namespace quorvale::platform::gtk {

namespace {

// Filters a WebKit context menu in place against a fixed list of stock actions. The filter walks
// the items once, asks the list about plain items, descends into submenus and gathers the rejects,
// which it removes only after the walk. An action the list does not name is refused, so a custom
// item goes too unless its submenu still has something to offer.
bool is_editing_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        return true;
    default:
        return false;
    }
}

}

void keep_editing_items(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuItem*> doomed;
    bool last_kept_is_separator = true; // no separator at the top
    for (auto* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        bool keep;
        if (webkit_context_menu_item_is_separator(item)) {
            // Runs of separators shrink to one: Copy, separator, Open Link, separator, Paste keeps
            // the first separator, drops the link, then drops the second because the last kept
            // item is a separator.
            keep = !last_kept_is_separator;
        } else if (auto* submenu = webkit_context_menu_item_get_submenu(item);
                   submenu && !is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            // A submenu of other items (spelling, say) keeps what it may.
            keep_editing_items(submenu);
            // The recursion has already emptied the submenu of its rejects, so a parent with
            // nothing left is dropped too.
            keep = webkit_context_menu_get_n_items(submenu) > 0;
        } else {
            keep = is_editing_action(webkit_context_menu_item_get_stock_action(item));
        }
        if (keep)
            last_kept_is_separator = webkit_context_menu_item_is_separator(item);
        else
            doomed.push_back(item);
    }
    // Removing during the walk would free the list node it stands on.
    for (auto* item : doomed)
        webkit_context_menu_remove(menu, item);
    // Nor one at the bottom.
    if (auto const count = webkit_context_menu_get_n_items(menu); count > 0) {
        // One check is enough, as the walk never keeps two separators in a row.
        auto* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last))
            webkit_context_menu_remove(menu, last);
    }
}

}
