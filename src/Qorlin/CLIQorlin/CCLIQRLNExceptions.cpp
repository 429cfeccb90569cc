#include "Qorlin/CLIQorlin/CCLIQRLNExceptions.h"

CCLIQRLNBaseException::~CCLIQRLNBaseException() = default;
CCLIQRLNArgumentsParseException::~CCLIQRLNArgumentsParseException() = default;
