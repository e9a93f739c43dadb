// The VelvaneHost executable: the application as runApplication runs it (app/shell/application.h).

#include "app/shell/application.h"

int main(int argc, char* argv[]) { return velvane::app::runApplication(argc, argv); }
