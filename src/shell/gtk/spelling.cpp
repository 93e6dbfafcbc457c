#include "shell/gtk/spelling.h"

#include <malloc.h>

#include <algorithm>

#include "shell/gtk/page_side.h"

namespace selvaro::shell::gtk {
namespace {

// After a page is on screen: its first frames and scripts go first.
constexpr guint LoadDelayMs = 1000;

// A language no dictionary is made for ("no linguistic content"): asking for
// it alone leaves the checker with none. An empty list would not: the engine
// then loads the dictionary of the user's locale.
constexpr const char* NoLanguage = "zxx";

// The engine's checker swaps its dictionaries in one assignment at the end of
// a change of languages, and the loop reads them only while spell checking is
// on: in these versions a change may run on another thread while checking is
// off. Other versions change them on the loop, when it is otherwise idle.
bool checker_allows_other_threads() {
    return webkit_get_major_version() == 2 && webkit_get_minor_version() >= 36 && webkit_get_minor_version() <= 50;
}

// The isolated world the recheck runs in, apart from the page's own scripts.
constexpr const char* RecheckWorld = "selvaro-spelling";

}  // namespace

Spelling::Spelling(WebKitWebContext* context, std::vector<std::string> languages)
    : context_(context), languages_(std::move(languages)), off_loop_(checker_allows_other_threads()) {
    webkit_web_context_set_spell_checking_enabled(context_, FALSE);
}

Spelling::~Spelling() {
    if (load_delay_) g_source_remove(load_delay_);
    if (worker_.joinable()) worker_.join();
    while (g_idle_remove_by_data(this)) {
    }
    for (GWeakRef* view : views_) {
        g_weak_ref_clear(view);
        delete view;
    }
}

void Spelling::watch(WebKitWebView* view) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, view);
    views_.push_back(ref);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "map", G_CALLBACK(on_map), this);
}

void Spelling::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED && gtk_widget_get_mapped(GTK_WIDGET(view)))
        static_cast<Spelling*>(self)->page_on_screen();
}

void Spelling::on_map(GtkWidget* view, gpointer self) {
    if (!webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)) && webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)))
        static_cast<Spelling*>(self)->page_on_screen();
}

void Spelling::page_on_screen() {
    if (page_on_screen_) return;
    page_on_screen_ = true;
    load_delay_ = g_timeout_add(
        LoadDelayMs,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Spelling*>(data);
            self->load_delay_ = 0;
            self->start_due_job();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Spelling::set_awake(bool awake) {
    awake_ = awake;
    if (!awake) release_due_ = true;
    start_due_job();
}

void Spelling::start_due_job() {
    if (running_ || load_delay_) return;
    std::optional<Job> due;
    if (awake_ && page_on_screen_ && !loaded_)
        due = Job::Load;
    else if (!awake_ && release_due_)
        due = Job::Release;
    if (!due) return;
    if (*due == Job::Release) {
        release_due_ = false;
        // Off before the dictionaries go: the page's marks go with it.
        webkit_web_context_set_spell_checking_enabled(context_, FALSE);
    }
    running_ = due;
    if (worker_.joinable()) worker_.join();  // its job has ended: that is why none is running
    if (off_loop_) {
        worker_ = std::thread([this, job = *due] { run(job); });
        return;
    }
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Spelling*>(data);
            self->run(*self->running_);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// On the worker, or on the loop for engines that need it there.
void Spelling::run(Job job) {
    if (job == Job::Load) {
        std::vector<const char*> tags;
        for (const auto& language : languages_) tags.push_back(language.c_str());
        tags.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(context_, tags.data());
    } else {
        const char* const none[] = {NoLanguage, nullptr};
        webkit_web_context_set_spell_checking_languages(context_, none);
        malloc_trim(0);
    }
    finished_ = job;
    g_idle_add_full(G_PRIORITY_DEFAULT, on_job_done, this, nullptr);
}

gboolean Spelling::on_job_done(gpointer self) {
    auto* spelling = static_cast<Spelling*>(self);
    spelling->job_done(spelling->finished_);
    return G_SOURCE_REMOVE;
}

void Spelling::job_done(Job job) {
    running_.reset();
    loaded_ = job == Job::Load;
    if (loaded_ && awake_) {
        webkit_web_context_set_spell_checking_enabled(context_, TRUE);
        // What was typed while the dictionaries were away is checked now.
        std::erase_if(views_, [](GWeakRef* ref) {
            auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref));
            if (!view) {
                g_weak_ref_clear(ref);
                delete ref;
                return true;
            }
            webkit_web_view_call_async_javascript_function(
                view, SpellingRecheckScript.data(), static_cast<gssize>(SpellingRecheckScript.size()), nullptr,
                RecheckWorld, nullptr, nullptr, nullptr, nullptr);
            g_object_unref(view);
            return false;
        });
    }
    start_due_job();
}

}  // namespace selvaro::shell::gtk
