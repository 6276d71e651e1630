#pragma once

// The live page's buttons by object name, in the order Tab reaches them: the channels, then
// TUTTO SCHERMO. One list for the window's tests and the end-to-end walk.

#include <QStringList>

namespace taborder {

inline const QStringList liveButtons{"ZERUD",
                                     "LSWEBTV",
                                     "ZED",
                                     "BTMOONLIGHT",
                                     "DERORURO",
                                     "btmusita",
                                     "btZIZUVADUVODEWEBTV",
                                     "BTQORVIDEO",
                                     "bttuttoschermo"};

} // namespace taborder
