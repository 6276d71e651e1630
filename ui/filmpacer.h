#pragma once

#include <chrono>
#include <optional>

// How often the film list may open films by itself. A page's own script (no click of a
// person) opens one film at most every Gap; an open asked sooner is held until then, and
// a later one in the same burst takes its place, so the latest wins. A person's click opens
// at once and forgets what was held.
class FilmPacer {
public:
    using Ms = std::chrono::milliseconds;
    static constexpr Ms Gap{500};

    // An open asked at `now`: how long to hold it before it opens; zero opens it now.
    Ms holdFor(bool byPerson, Ms now);
    // The held open was opened at `now`.
    void heldOpened(Ms now) { lastOpen = now; }

private:
    std::optional<Ms> lastOpen;
};
