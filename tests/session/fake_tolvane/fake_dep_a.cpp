// A library the "with deps" stand-in runtime needs; it needs fake_dep_b in turn.
extern "C" int fake_dep_b_half();

extern "C" int fake_dep_answer() { return fake_dep_b_half() * 2; }
