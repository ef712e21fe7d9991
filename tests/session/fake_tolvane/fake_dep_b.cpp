// The library fake_dep_a needs.
extern "C" int fake_dep_b_half() { return 21; }
