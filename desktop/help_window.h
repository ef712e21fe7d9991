// "Vessaro Help": the built-in guide (help/help.h) beside a search box and a
// list of topics or search results, opened at the right place from any window.
//
// Each window registers a help context (a topic or section name of the
// guide); its Help button calls adam_help_for, and an application-wide key
// filter turns Ctrl+Shift+H (in every window) and F1 (where the window allows
// it) into the same. The window is created on first use, hidden rather than
// destroyed when closed, and keeps its place and search between uses.
//
// Keys in the help window: Ctrl+F or Ctrl+Shift+H go to the search box; Tab
// and Shift+Tab move around search box, list and page; in the search box
// Escape clears it, Down goes to the list and Enter opens the first result;
// Alt+Left and Alt+Right (and a mouse's back and forward buttons) go back and
// forward through the pages shown.
//
// Window thread only.
#pragma once

class QEvent;
class QObject;
class QWidget;
class HelpWindow;

// Registers or updates `window`'s context (null name: "main"; at most 47
// characters). Reuses the window's slot, else a slot whose window is gone;
// with all 8 slots held by other live windows nothing is registered.
void adam_help_set_context(QWidget* window, const char* name, int f1);
// Opens help at the context of `window` ("main" when it has none). For the
// help window itself: puts the focus in the search box with its text selected.
void adam_help_for(QWidget* window);
// Opens the window at a name: "?words" searches and shows the best section;
// a topic or section name shows it (the first topic when unknown); null shows
// the window as it was.
void adam_help_show(QWidget* owner, const char* name);
// The key handling of the application-wide filter; true when it took the event.
bool adam_help_pretranslate(QObject* target, QEvent* event);
// Installs the application-wide filter (once) and has the window deleted when
// the application quits.
void adam_help_install();
// Deletes the window and forgets what it showed; contexts stay registered.
void adam_help_destroy();
// The window, or null before the first use.
HelpWindow* adam_help_window();
