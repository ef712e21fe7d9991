// Where the session record keeps the input state.
#include "session/input_state.h"
#include "session/session_internal.h"

adam_input* session_input(adamsession* s) { return s != nullptr ? s->input : nullptr; }

void session_input_attach(adamsession* s, adam_input* in) { s->input = in; }
