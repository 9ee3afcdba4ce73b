// Process entry: the whole run is Modmain::Main.
#include "run/Modmain.h"

int main(int argc, char** argv) { return Modmain::Main(argc, argv); }
