#include "mpvcore.h"

#include "common/controlerror.h"
#include "player/mpv/mpvoptions.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace mpvcore {

mpv_handle *create() {
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        throw ControlError(mpv_error_string(MPV_ERROR_NOMEM));
    try {
        mpvoptions::applyToCore(mpv);
        const int error = mpv_initialize(mpv);
        if (error < 0)
            throw ControlError(mpv_error_string(error));
    } catch (...) {
        mpv_terminate_destroy(mpv);
        throw;
    }
    // The player words its failures from what the engine says about them, such as the HTTP
    // status or the socket error, which libmpv only passes on at its verbose level.
    mpv_request_log_messages(mpv, "v");
    for (const mpvoptions::ObservedProperty &property : mpvoptions::observed())
        mpv_observe_property(mpv, 0, property.name, property.format);
    return mpv;
}

// Stopping cancels any network read in progress, so terminating is normally quick. A core
// that still does not finish is left to its worker thread rather than holding up the GUI.
void destroyWithoutHanging(mpv_handle *const *handles, size_t count) {
    std::vector<std::future<void>> done;
    for (size_t i = 0; i < count; ++i) {
        mpv_handle *mpv = handles[i];
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(mpv, 0, stop);
        std::promise<void> finished;
        done.push_back(finished.get_future());
        std::thread([mpv, finished = std::move(finished)]() mutable {
            mpv_terminate_destroy(mpv);
            finished.set_value();
        }).detach();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::future<void> &one : done)
        one.wait_until(deadline);
}

} // namespace mpvcore
