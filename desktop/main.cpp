// vessaro: the desktop application.
#include "desktop/app.h"

int main(int argc, char** argv) { return vessaro_app_main(argc, argv); }
