#include "QZProviderEngine/QZProviderEngineId.h"

QZProviderEngineId::~QZProviderEngineId() = default;
