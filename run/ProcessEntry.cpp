// Process entry: an operator's command when the first word is an option, else the export run.
#include "run/Modmain.h"
#include "run/OperatorCommands.h"

int main(int argc, char** argv) {
  // The argument words, not the joined command-line text: a folder with blanks stays one word.
  if (Modmain::IsOperatorCommand(argc, argv)) return Modmain::RunOperatorCommand(argc, argv);
  return Modmain::Main(argc, argv);
}
