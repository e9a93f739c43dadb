// The VelvaneHost executable: the application as runApplication runs it (app/application.h).

#include "app/application.h"

int main(int argc, char* argv[]) { return velvane::app::runApplication(argc, argv); }
