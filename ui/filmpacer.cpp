/*
 * Computes the wait left since the last open.
 */
#include "filmpacer.h"

FilmPacer::Ms FilmPacer::holdFor(bool byPerson, Ms now) {
    // Opened at 1000, asked at 1200: holds 300.
    if (!byPerson && lastOpen && now - *lastOpen < Gap)
        return Gap - (now - *lastOpen);
    lastOpen = now;
    return Ms(0);
}
