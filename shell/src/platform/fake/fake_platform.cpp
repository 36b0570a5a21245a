// SPDX-License-Identifier: MIT
#include "platform/fake/fake_platform.hpp"

#include <thread>

namespace quorvale::platform::fake {

namespace {

// Imitates the desktop for tests: operations record what they were asked, answer from state the
// test has set, and fail where the test has injected a failure. FakePlatform guards its records,
// settings and failures with m_mutex, and most operations check for an injected failure under that
// lock before they change anything. Callbacks and thread bodies start outside the lock, so they
// may call the platform again. Threads are real ones, wrapped so that each is joined even when its
// join is made to fail.
class FakeThread final : public Thread {
public:
    FakeThread(std::thread thread, std::optional<Error> join_failure)
        : m_thread(std::move(thread))
        , m_join_failure(std::move(join_failure))
    {
    }
    ~FakeThread() override
    {
        // A std::thread destroyed while still joinable ends the program, so an owner that never
        // called join() waits here.
        if (m_thread.joinable())
            m_thread.join();
    }

    Result<> join() override
    {
        // Also the answer to a second call after an injected failure, since the first call did
        // join the thread.
        if (!m_thread.joinable())
            return fail(ErrorKind::Invalid, "thread already joined");
        // The thread is always joined, so an injected failure leaves no
        // thread behind.
        m_thread.join();
        if (m_join_failure)
            return std::unexpected(*m_join_failure);
        return {};
    }

private:
    std::thread m_thread;
    std::optional<Error> m_join_failure;
};

}

// Starts with one 1920 by 1080 monitor at the origin. The notifier posts its answers to this
// platform's own loop, so a test has to drive m_loop to see them.
FakePlatform::FakePlatform()
    : m_notifier(m_loop)
    , m_monitors { Rect { .x = 0, .y = 0, .w = 1920, .h = 1080 } }
{
}

// Takes no lock itself: the operations that call it already hold m_mutex.
std::optional<Error> FakePlatform::failure(PlatformOp op) const
{
    return m_failures.of(op);
}

void FakePlatform::fail(PlatformOp op, std::string message)
{
    std::lock_guard lock(m_mutex);
    m_failures.fail(op, Error { ErrorKind::Other, std::move(message) });
}

void FakePlatform::succeed(PlatformOp op)
{
    std::lock_guard lock(m_mutex);
    m_failures.succeed(op);
}

Result<> FakePlatform::initialize()
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::Initialize))
        return std::unexpected(*error);
    return {};
}

Result<InstanceRole> FakePlatform::claim_single_instance(SingleInstanceSpec spec)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::ClaimSingleInstance))
        return std::unexpected(*error);
    // The claim is stored whichever role is answered, so a test can inspect it for a secondary
    // instance as well.
    m_instance_claim = std::move(spec);
    return m_role;
}

void FakePlatform::set_instance_role(InstanceRole role)
{
    std::lock_guard lock(m_mutex);
    m_role = role;
}

std::optional<SingleInstanceSpec> FakePlatform::instance_claim() const
{
    std::lock_guard lock(m_mutex);
    return m_instance_claim;
}

// Plays the start of another instance. False means that nobody would hear of it: no claim was
// made, the role is not Primary, or the claim has no callback.
bool FakePlatform::launch_second_instance(std::vector<std::string> const& args)
{
    std::function<void(std::vector<std::string> const&)> callback;
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance_claim || m_role != InstanceRole::Primary || !m_instance_claim->on_second_instance)
            return false;
        // Copied so that it can run after unlocking; a callback that looks up a window would
        // otherwise lock m_mutex a second time. It runs on the caller's thread, before this
        // returns.
        callback = m_instance_claim->on_second_instance;
    }
    callback(args);
    return true;
}

// Labels are unique among the windows kept in m_windows, which is what lets window() return the
// first match.
Result<std::shared_ptr<Window>> FakePlatform::create_window(WindowSpec const& spec, WebViewSetup setup)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::CreateWindow))
        return std::unexpected(*error);
    for (auto const& window : m_windows) {
        // Qualified because the member fail(), which injects failures, hides the function that
        // makes an error.
        if (window->label() == spec.label)
            return quorvale::fail(ErrorKind::Invalid, "a window labelled " + spec.label + " already exists");
    }
    auto window = std::make_shared<FakeWindow>(spec, std::move(setup));
    m_windows.push_back(window);
    return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> FakePlatform::find_window(std::string const& label)
{
    // No lock here, since window() takes m_mutex itself.
    return window(label);
}

std::shared_ptr<FakeWindow> FakePlatform::window(std::string const& label) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& window : m_windows) {
        if (window->label() == label)
            return window;
    }
    return nullptr;
}

std::vector<std::shared_ptr<FakeWindow>> FakePlatform::windows() const
{
    std::lock_guard lock(m_mutex);
    return m_windows;
}

Result<std::vector<Rect>> FakePlatform::monitors()
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::Monitors))
        return std::unexpected(*error);
    return m_monitors;
}

void FakePlatform::set_monitors(std::vector<Rect> monitors)
{
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

bool FakePlatform::can_place_windows() const
{
    std::lock_guard lock(m_mutex);
    return m_can_place_windows;
}

void FakePlatform::set_can_place_windows(bool can)
{
    std::lock_guard lock(m_mutex);
    m_can_place_windows = can;
}

Result<std::unique_ptr<Tray>> FakePlatform::create_tray(TraySpec spec)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::CreateTray))
        return std::unexpected(*error);
    // The icon is shared between the caller's Tray and m_trays, so a test can still read it after
    // the Tray is gone.
    auto icon = std::make_shared<FakeTrayIcon>(std::move(spec));
    m_trays.push_back(icon);
    return std::unique_ptr<Tray>(std::make_unique<FakeTray>(icon));
}

// The tray created last, or null before the first one.
std::shared_ptr<FakeTrayIcon> FakePlatform::tray() const
{
    std::lock_guard lock(m_mutex);
    return m_trays.empty() ? nullptr : m_trays.back();
}

Result<> FakePlatform::open_url(std::string const& url)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::OpenUrl))
        return std::unexpected(*error);
    m_opened_urls.push_back(url);
    return {};
}

std::vector<std::string> FakePlatform::opened_urls() const
{
    std::lock_guard lock(m_mutex);
    return m_opened_urls;
}

Result<std::filesystem::path> FakePlatform::user_config_dir(std::string const& app_id)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(PlatformOp::UserConfigDir))
        return std::unexpected(*error);
    // Until set_config_root is called there is no folder, and callers see NotFound. Afterwards the
    // path is only put together, not created on disk.
    if (!m_config_root)
        return quorvale::fail(ErrorKind::NotFound, "no configuration folder in this fake desktop");
    return *m_config_root / app_id;
}

void FakePlatform::set_config_root(std::filesystem::path root)
{
    std::lock_guard lock(m_mutex);
    m_config_root = std::move(root);
}

Result<std::unique_ptr<Thread>> FakePlatform::spawn_thread(std::size_t stack_size, std::function<void()> body)
{
    std::optional<Error> join_failure;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the failure check, so refused attempts are listed too. The size is not
        // applied to the std::thread.
        m_stack_sizes.push_back(stack_size);
        if (auto error = failure(PlatformOp::SpawnThread))
            return std::unexpected(*error);
        // Whether join() will fail is settled now: calling fail() for JoinThread later does not
        // affect threads already spawned.
        join_failure = failure(PlatformOp::JoinThread);
    }
    // Started after the lock is released, so the body can use the platform at once.
    return std::unique_ptr<Thread>(std::make_unique<FakeThread>(std::thread(std::move(body)), std::move(join_failure)));
}

std::vector<std::size_t> FakePlatform::spawned_stack_sizes() const
{
    std::lock_guard lock(m_mutex);
    return m_stack_sizes;
}

// The call is only recorded for page_calls(); no window is touched.
void FakePlatform::call_in_pages(PageCall const& call)
{
    std::lock_guard lock(m_mutex);
    m_page_calls.push_back(call);
}

std::vector<PageCall> FakePlatform::page_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_page_calls;
}

}
