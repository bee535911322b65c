/*
 * Hands the command-line arguments to arrancar and returns its exit status.
 */
#include "nucleo/arranque.h"

int main(int argc, char** argv) { return ridazer::nucleo::arrancar(argc, argv); }
