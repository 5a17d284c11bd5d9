/*
 * Sets up the messages first, so that Run's texts are translated.
 */
#include "cli/app.h"
#include "cli/i18n.h"

int main(int argc, char** argv)
{
    cli::SetUpMessages();
    return cli::Run(argc, argv);
}
