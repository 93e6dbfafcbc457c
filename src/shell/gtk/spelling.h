#pragma once

// The spelling dictionaries of the pages' text fields. Loading the Korean one
// takes the better part of a second and about 50 MiB; letting it go, a tenth
// of a second. Neither happens on the way to the first page, and neither
// stalls the event loop: both run on a thread of their own where the engine's
// version is one whose checker allows it, and the engine's spell checking is
// off while the dictionaries change hands, so nothing on the loop reads them.
// Text typed before they came is checked once they are there.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace selvaro::shell::gtk {

class Spelling {
public:
    Spelling(WebKitWebContext* context, std::vector<std::string> languages);
    ~Spelling();  // waits for a load or release under way
    Spelling(const Spelling&) = delete;
    Spelling& operator=(const Spelling&) = delete;

    // A web view of the context: once it has a page loaded on screen the
    // dictionaries are wanted, and its text fields are checked again when
    // they arrive.
    void watch(WebKitWebView* view);
    // Awake, the dictionaries are wanted once a page is on screen; resting,
    // they go, and the freed memory goes back to the system.
    void set_awake(bool awake);

private:
    enum class Job { Load, Release };
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_map(GtkWidget* view, gpointer self);
    void page_on_screen();
    void start_due_job();
    void run(Job job);
    void job_done(Job job);
    static gboolean on_job_done(gpointer self);

    WebKitWebContext* context_;
    std::vector<std::string> languages_;
    const bool off_loop_;
    std::vector<GWeakRef*> views_;
    bool awake_ = true;
    bool page_on_screen_ = false;  // a page has been loaded and shown once
    bool loaded_ = false;
    bool release_due_ = false;  // a rest asked for memory back since the last release
    guint load_delay_ = 0;
    // The job under way, on `worker_` or queued on the loop; its end is reported on the loop.
    std::optional<Job> running_;
    Job finished_ = Job::Release;
    std::thread worker_;
};

}  // namespace selvaro::shell::gtk
