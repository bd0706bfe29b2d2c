// Hostile but fair input through the command line, a row per fault: the exit status, a
// fragment of what the user is told, and that a refused command changed nothing on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fuzz/plist_builder.hpp"
#include "host/serve_process.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/shared_settings.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using testing::CommandResult;
using testing::ScratchDir;

// Every file under `dir` with its size and modification time (folders: that they exist).
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    // Sorted by path, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code form does not throw: a `dir` that is missing yields an empty map, so a
    // command that creates a file there shows up as a difference. Folder links are listed but not
    // entered, which keeps files outside `dir` out of the result.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        struct stat st {};
        // lstat describes a link itself and opens nothing, so a planted FIFO cannot block the test
        // and a link to /dev/zero is recorded as a link. An entry that has gone since the listing
        // is left out.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // A folder's time moves when SQLite's transient -wal and -shm files come and go on a read.
        if (S_ISDIR(st.st_mode)) {
            files[it->path().string()] = "folder";
            continue;
        }
        // Contents are not read. st_mode holds the file type as well as the permissions, so a file
        // replaced by a link or given another mode differs too: a regular file of mode 0600 and
        // 4096 bytes starts with "33152 4096 ". The nanoseconds are not padded, which does not
        // matter for a comparison.
        files[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
}

// Bound in time, so a read that blocks fails the row instead of hanging the suite.
// `wrapper` runs the binary through another command (env, setpriv).
CommandResult run(const std::string& arguments, const ScratchDir& scratch, const std::string& out = "",
                  const std::string& wrapper = "") {
    // Both captures lie beside the data folder, not in it, so they do not appear in its snapshot.
    // A later run in the same scratch folder overwrites them.
    auto outFile = scratch.path() / "stdout";
    auto errFile = scratch.path() / "stderr";
    // A shell reads this line. `arguments` goes in unquoted, so callers quote their own paths and
    // may use $(printf ...) to make raw bytes. The wrapper comes after timeout, so the limit
    // covers it too, and standard input is at its end from the start.
    std::string command = "timeout 60 " + wrapper + " '" + std::string(SYSVANE_BINARY) + "' " + arguments + " >'" +
                          (out.empty() ? outFile.string() : out) + "' 2>'" + errFile.string() + "' </dev/null";
    int raw = std::system(command.c_str());
    CommandResult r;
    // std::system gives a wait status, not an exit code. A shell that did not exit normally
    // becomes -1, which no exit code can equal.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // With output sent elsewhere there is no capture to read; reading /dev/full back would give
    // zero bytes without end.
    r.out = out.empty() ? testing::readWhole(outFile) : "";
    r.err = testing::readWhole(errFile);
    return r;
}

// What one row works with: its folders, and what its preparation leaves for the loop to use
// (`wrapper`, `skip`, `heldLock`). Constructing it does not create `data`; a row that needs the
// folder makes it, so other rows show what the command does without one.
struct World {
    ScratchDir scratch;
    // Initialised from `scratch`, which therefore has to stay declared above it.
    std::filesystem::path data = scratch.path() / "data";
    std::string wrapper;  // set by a row that runs the binary through another command
    std::string skip;     // set by a row that cannot be tried here, with the reason
    // -1 means no lock. Closing the descriptor in the destructor releases the lock, after the
    // row's command has finished.
    int heldLock = -1;    // a lock the test holds while the command runs
    World() = default;
    // A copy would close the same descriptor a second time. With the copy deleted there is no
    // implicit move either, so a World stays where it was made.
    World(const World&) = delete;
    ~World() {
        if (heldLock >= 0) ::close(heldLock);
    }
    // Ends with a space, as does `fixture`, so a subcommand can be appended directly.
    std::string dataDir() const { return "--data-dir '" + data.string() + "' "; }
    std::string fixture(const std::string& doc) const {
        // Writes fixture.json anew on each call, including those made through `set`. A row that
        // changes the file's permissions has to do so after its last call here.
        return dataDir() + "--platform 'fixture:" + scratch.write("fixture.json", doc).string() + "' ";
    }
    std::filesystem::path group() const { return data / appGroupIdentifier(); }
    // A resource folder like the real one, but with `replaced` (a path inside it) left for the
    // row to put something else in; the binary is pointed at it.
    std::filesystem::path resourcesWithout(const std::filesystem::path& replaced) {
        // Folders are made for real and files are linked, so one path can be left free deep inside
        // the copy while the real resources stay untouched.
        const std::filesystem::path real = SYSVANE_RESOURCE_DIR, copy = scratch.path() / "resources";
        for (const auto& e : std::filesystem::recursive_directory_iterator(real)) {
            auto rel = e.path().lexically_relative(real);
            // Skips this one entry and does not stop the descent, so `replaced` has to name a
            // file: the contents of a skipped folder would still be visited.
            if (rel == replaced) continue;
            if (e.is_directory() && !e.is_symlink()) std::filesystem::create_directories(copy / rel);
            else std::filesystem::create_symlink(e.path(), copy / rel);
        }
        // Takes effect for the binary alone, not for the test process. It replaces any earlier
        // wrapper, so a row cannot combine this with the helpers that switch user.
        wrapper = "env SYSVANE_RESOURCE_DIR='" + copy.string() + "'";
        return copy / replaced;
    }
    // A host seems to run on the data directory: the test holds its lock.
    void holdHostLock() {
        std::filesystem::create_directories(data);
        // flock belongs to this open file description, so the command, opening the file itself,
        // finds it locked. O_CLOEXEC keeps the descriptor out of the shell that std::system
        // starts, so the lock ends when this World closes it.
        heldLock = ::open((data / "serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A failed ASSERT leaves just this helper; the row's function carries on and the failure
        // is still recorded.
        ASSERT_GE(heldLock, 0);
        // LOCK_NB makes a lock that is already taken fail here instead of waiting for it.
        ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
    }
    // Runs the command as a user that the permission bits of `file` deny; as root that needs
    // another user, since root reads through any mode.
    void denyReading(const std::filesystem::path& file) {
        ::chmod(file.c_str(), 0);
        // For an ordinary user mode 0 is enough, and this call then does nothing.
        runAsNobodyWhenRoot();
    }
    // As root, the command runs as nobody.
    void runAsNobodyWhenRoot() {
        if (::geteuid() != 0) return;
        // The supplementary groups are dropped as well, or root's groups could still grant access.
        const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
        // Tries the switch with `true` first: setpriv may be missing, or a container may forbid
        // changing ids. Without this the row would fail for a reason that has nothing to do with
        // the program.
        if (std::system((asNobody + " true 2>/dev/null").c_str()) != 0) {
            // The loop looks at `skip` after the row's preparation and then does not run the
            // command.
            skip = "running as root and setpriv cannot switch to nobody";
            return;
        }
        ::chmod(scratch.path().c_str(), 0755);  // nobody reaches the files through it
        // Replaces a wrapper set before it, such as the one from `resourcesWithout`.
        wrapper = asNobody;
    }
    // An empty data directory, as a first start finds it.
    std::string fresh() const {
        // The folder is empty when the loop takes its first snapshot, so a single file left by a
        // command that should just read makes the row fail.
        std::filesystem::create_directories(data);
        return fixture("{}");
    }
    // A store that is no SQLite database, made as the program makes its files (a folder of
    // 0700, a file of 0600), so that opening it has nothing to tighten.
    void damage(const std::filesystem::path& store) const {
        std::filesystem::create_directories(store.parent_path());
        ::chmod(data.c_str(), 0700);
        ::chmod(store.parent_path().c_str(), 0700);
        // A SQLite database starts with a fixed header text, which 4096 letters x do not match.
        // The file must not be empty, since SQLite takes an empty file for a new database. The
        // unnamed stream is closed at the end of this statement, before the mode is set.
        std::ofstream(store) << std::string(4096, 'x');
        ::chmod(store.c_str(), 0600);
    }
    // Runs the command as a user who cannot write in `dir`: root writes through any mode.
    void cannotWrite(const std::filesystem::path& dir) {
        ::chmod(dir.c_str(), 0555);
        // Call this after `fixture`: the next step changes the mode of fixture.json, so the file
        // has to exist by then.
        runAsNobodyWhenRoot();
        ::chmod((scratch.path() / "fixture.json").c_str(), 0644);  // the command still reads it
    }
    // Stores `text` in the shared suite as it is, past the command line's check, as another
    // program (or an older version) may have left it.
    void storeTextAsIs(const std::string& key, const std::string& text) const {
        set(key + " placeholder");
        // The placeholder has just been stored through the command, so the suite is there to be
        // opened with Mode::existing; the write below then replaces the placeholder.
        platform::SqlitePreferences store(data);
        auto domain = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::existing);
        // `domain` is tested before it is used, so a store that does not open fails the row and
        // not the whole test program.
        EXPECT_TRUE(domain && domain->write(key, platform::PreferenceValue(text)));
    }
    void set(const std::string& arguments) const {
        // Runs without the row's wrapper, so as the test's own user and with the usual resources.
        // Rows call it while preparing, before the first snapshot, so what it writes counts as
        // already there.
        auto r = run(fixture("{}") + "settings set " + arguments, scratch);
        ASSERT_EQ(r.status, 0) << arguments << ": " << r.err;
    }
};

// Rows are filled by position, and the fields with defaults come last so that most rows can leave
// them out.
struct Row {
    const char* fault;
    // Called by the loop, not when the table is built. What it does to the world happens before
    // the snapshot and the command.
    std::function<std::string(World&)> arguments;  // may prepare the world first
    bool fails;
    // A fragment, looked for in both streams joined together, not a whole message.
    std::string says;           // in standard error (or output, for a success)
    // Empty means that nothing is checked.
    std::string never = "";     // in neither stream
    std::string stdoutTo = "";  // instead of a capture file
    // Turns off the comparison of the data folder before and after. Rows that succeed are compared
    // too unless they set this, since a read must not write.
    bool changes = false;       // a command that is meant to write
};

TEST(HostileInput, EveryFaultIsRefusedOrHandledWithoutChangingAnything) {
    // The first two rows capture this by reference. That holds because their functions are called
    // in this same test body.
    const std::string deepFile = "deep.bin";
    const std::vector<Row> rows{
        {"a stored archive of 100 000 nested arrays",
         [&](World& w) {
             // Deep enough that a reader calling itself once per level could run out of stack. The
             // bytes are stored without complaint, and reading them back still succeeds,
             // describing the value as no keyed archive.
             auto deep = testing::nestedArchive(100000);
             // The unnamed stream is closed at the end of this statement, so the file is complete
             // before `set` has the binary read it.
             std::ofstream(w.scratch.path() / deepFile, std::ios::binary)
                 .write(reinterpret_cast<const char*>(deep.data()), static_cast<std::streamsize>(deep.size()));
             w.set("widgetBackgroundColor --type data --file '" + (w.scratch.path() / deepFile).string() + "'");
             return w.fixture("{}") + "settings get widgetBackgroundColor";
         },
         false, "not a keyed archive"},
        {"the same archive read by a render",
         [&](World& w) {
             auto deep = testing::nestedArchive(100000);
             std::ofstream(w.scratch.path() / deepFile, std::ios::binary)
                 .write(reinterpret_cast<const char*>(deep.data()), static_cast<std::streamsize>(deep.size()));
             w.set("widgetBackgroundColor --type data --file '" + (w.scratch.path() / deepFile).string() + "'");
             // A colour that does not decode must not cost the user the widget: the render exits
             // with 0 and still prints its tree.
             return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --format tree";
         },
         false, "\"kind\": \"WE_RAM\""},
        {"--file /dev/zero", [](World& w) { return w.fixture("{}") + "settings set k --type data --file /dev/zero"; },
         true, "/dev/zero: a device, not a regular file"},
        {"a fixture of /dev/urandom",
         [](World& w) { return w.dataDir() + "--platform fixture:/dev/urandom catalogue"; }, true,
         "/dev/urandom: a device"},
        {"a fixture that is a FIFO",
         [](World& w) {
             ::mkfifo((w.scratch.path() / "fifo").c_str(), 0600);
             // Opening a FIFO for reading waits for a writer, and none comes here. The command has
             // to look at the file's type first, or it would hang until the time limit.
             return w.dataDir() + "--platform 'fixture:" + (w.scratch.path() / "fifo").string() + "' catalogue";
         },
         true, "a pipe, not a regular file"},
        {"a fixture that is a directory",
         [](World& w) { return w.dataDir() + "--platform 'fixture:" + w.scratch.path().string() + "' catalogue"; },
         true, "a directory, not a file"},
        {"a sysroot whose meminfo is a FIFO",
         [](World& w) {
             std::filesystem::create_directories(w.scratch.path() / "root/proc");
             ::mkfifo((w.scratch.path() / "root/proc/meminfo").c_str(), 0600);
             // A single bad file under the sysroot is reported and treated as missing, so the
             // command succeeds. A sysroot that is missing altogether is refused in a later row.
             return w.dataDir() + "--sysroot '" + (w.scratch.path() / "root").string() + "' entry --json";
         },
         false, "meminfo: not a regular file; read as absent"},
        {"a placement list that is /dev/zero",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             std::filesystem::create_symlink("/dev/zero", w.data / "placements.json");
             // Reading a list that cannot be used falls back to every kind and family and exits
             // with 0. Changing such a list is refused two rows further on.
             return w.dataDir() + "place list";
         },
         false, "placements.json: a device, not a regular file; using every kind and family"},
        {"a placement list that is a FIFO",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             ::mkfifo((w.data / "placements.json").c_str(), 0600);
             return w.dataDir() + "place list";
         },
         false, "placements.json: a pipe, not a regular file"},
        {"a change to a placement list that does not parse",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             // Cut off in the middle of the array. A change that started again from the default
             // list would overwrite what the user had typed; the snapshot shows that the text
             // stays as it was.
             std::ofstream(w.data / "placements.json") << "{\"placements\": [ mine";
             return w.dataDir() + "place add WE_RAM systemSmall";
         },
         true, "placements.json is not a placement list; fix or remove it before changing the placements"},
        {"an activity store that is a FIFO",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             ::mkfifo((w.data / "live-activity.json").c_str(), 0600);
             // Made during the preparation, so the lock file is in the first snapshot and does not
             // count as a change.
             std::ofstream(w.data / "live-activity.lock");  // left by any earlier use
             return w.fixture("{}") + "activity show";
         },
         true, "live-activity.json: a pipe, not a regular file"},
        {"an activity state document of /dev/zero",
         [](World& w) {
             return w.fixture("{}") + "activity render --presentation lockScreen --format tree --state /dev/zero";
         },
         true, "state document: /dev/zero: a device"},
        {"a running host's address file that is a FIFO",
         [](World& w) {
             // With the lock held, `open` takes a host to be running and turns to serve.json for
             // its address. This call also creates the data folder that the FIFO goes into.
             w.holdHostLock();
             ::mkfifo((w.data / "serve.json").c_str(), 0600);
             return w.dataDir() + "open 'sysvane://action?x=1'";
         },
         true, "serve.json: a pipe, not a regular file"},
        {"a packaged configuration document of /dev/zero",
         [](World& w) {
             // `resourcesWithout` returns the free path, and the link is put there. `config show`
             // reports the bad document and still exits with 0, while the bad symbol table in the
             // next row stops the render.
             std::filesystem::create_symlink("/dev/zero", w.resourcesWithout("Default configurations.json"));
             return w.fixture("{}") + "config show";
         },
         false, "Default configurations.json: a device, not a regular file"},
        {"a symbol table that is a FIFO",
         [](World& w) {
             ::mkfifo(w.resourcesWithout("symbols/symbols.table").c_str(), 0600);
             return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --format tree";
         },
         true, "symbols.table: not a regular file"},
        {"a fixture without read permission",
         [](World& w) {
             // The arguments come first because building them writes the fixture. The other way
             // round there would be no file to deny, and the one written later would be readable.
             auto args = w.fixture("{}") + "catalogue";
             w.denyReading(w.scratch.path() / "fixture.json");
             return args;
         },
         true, "fixture.json: cannot be read: permission denied (it needs read permission)"},
        {"a missing sysroot",
         [](World& w) { return w.dataDir() + "--sysroot '" + (w.scratch.path() / "none").string() + "' entry"; }, true,
         "is not a folder"},
        {"a date past 2262",
         [](World& w) { return w.fixture("{}") + "settings set --own d 3000-01-01T00:00:00Z --type date"; }, true,
         "outside the dates the store holds"},
        {"a fixture clock before 1677",
         [](World& w) { return w.fixture(R"({"clock": {"now": "1600-01-01T00:00:00Z"}})") + "entry"; }, true,
         "'clock.now'"},
        {"a fixture page size of 2^63",
         [](World& w) { return w.fixture(R"({"pageSize": 9223372036854775808})") + "entry"; }, true, "'pageSize'"},
        {"1e400 in a fixture", [](World& w) { return w.fixture(R"({"screen": {"scale": 1e400}})") + "entry"; }, true,
         "fixture.json: key 'screen.scale'"},
        {"standard output on a full disk", [](World& w) { return w.fixture("{}") + "catalogue"; }, true,
         "cannot write to standard output", "", "/dev/full"},
        {"settings list on a full disk", [](World& w) { return w.fixture("{}") + "settings list"; }, true,
         "cannot write to standard output", "", "/dev/full"},
        {"--out \"\"", [](World& w) { return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --out ''"; },
         true, "--out is empty"},
        {"--out a directory",
         [](World& w) {
             return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --out '" + w.scratch.path().string() +
                    "'";
         },
         true, "is a directory"},
        {"a PNG to a full device",
         [](World& w) { return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --out /dev/full"; }, true,
         "cannot write /dev/full"},
        {"--scale nan",
         [](World& w) { return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --scale nan"; }, true,
         "'nan' is not a number"},
        {"settings list where the group folder exists but holds nothing",
         [](World& w) {
             // The folder without its database must count as a store that does not exist yet, and
             // listing must not create the database.
             std::filesystem::create_directories(w.group());
             return w.fixture("{}") + "settings list";
         },
         false, "not created yet"},
        {"settings get through a group folder linked out of the data directory",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             std::filesystem::create_directories(w.scratch.path() / "elsewhere");
             // The link stands where the group folder belongs and its target exists, so following
             // it would work; the command has to notice that it leads out of the data directory.
             std::filesystem::create_directory_symlink(w.scratch.path() / "elsewhere", w.group());
             return w.fixture("{}") + "settings get widgetChartsColor";
         },
         true, "symbolic link out of the data directory"},
        {"--data-dir \"\"",
         [](World& w) {
             // Written out by hand because `fixture` would add a --data-dir of its own. An empty
             // value must be refused, not taken for the current folder.
             return "--data-dir '' --platform 'fixture:" + w.scratch.write("f.json", "{}").string() + "' settings list";
         },
         true, "--data-dir is empty"},
        {"a data directory that is a plain file",
         [](World& w) {
             std::ofstream(w.data) << "x";
             return w.fixture("{}") + "settings list";
         },
         true, "is a file, not a folder"},
        {"a data directory that is a dangling link",
         [](World& w) {
             // The target is never created, so the name is taken although following it finds
             // nothing. A plain existence check would report the folder as missing.
             std::filesystem::create_symlink(w.scratch.path() / "gone", w.data);
             return w.fixture("{}") + "settings list";
         },
         true, "symbolic link to nothing"},
        {"#-1-2-3 as a colour", [](World& w) { return w.fixture("{}") + "settings set widgetChartsColor '#-1-2-3'"; },
         true, "is not a colour"},
        {"number 1e400", [](World& w) { return w.fixture("{}") + "settings set k 1e400 --type number"; }, true,
         "too large for a number"},
        {"a known numeric key given abc", [](World& w) { return w.fixture("{}") + "settings set refreshSeconds abc"; },
         false, "will use its default", "", "", true},
        {"a base address with a query",
         [](World& w) { return w.fixture("{}") + "config source --base-address 'https://files.example.org/s/?x=1'"; },
         true, "must end with \"/\""},
        {"a base address without the closing slash",
         [](World& w) { return w.fixture("{}") + "config source --base-address 'https://files.example.org/s'"; }, true,
         "must end with \"/\""},
        {"a base address with a fragment set directly",
         [](World& w) {
             // The general `settings set` holds this key to the same rule as `config source
             // --base-address`. This address has a slash before the fragment but ends in "#x", so
             // it is refused.
             return w.fixture("{}") + "settings set --own configurationsBaseAddress 'https://files.example.org/s/#x'";
         },
         true, "configurationsBaseAddress must end with \"/\""},
        {"a plain-http base address set directly",
         [](World& w) {
             // Ends with a slash as required, so the scheme is what gets it refused.
             return w.fixture("{}") + "settings set --own configurationsBaseAddress 'http://files.example.org/s/'";
         },
         true, "configurationsBaseAddress must be an https:// address"},
        {"an unknown time zone", [](World& w) { return w.fixture(R"({"timeZone": "Mars/Base"})") + "entry"; }, true,
         "'timeZone'"},
        {"an unusable locale", [](World& w) { return w.fixture(R"({"locale": "xx_YY"})") + "catalogue"; }, false,
         "not a usable locale; using en_US"},
        {"a system version that is not one",
         [](World& w) { return w.fixture(R"({"systemVersion": "soon"})") + "catalogue"; }, true, "'systemVersion'"},
        {"a link key read back",
         [](World& w) {
             // Storing the key works as usual; reading it back must print "hidden", and the value
             // must not appear in either stream.
             w.set("--own configurationsMasterLinkKey s3cr3t-link-key");
             return w.fixture("{}") + "settings get --own configurationsMasterLinkKey";
         },
         false, "hidden", "s3cr3t-link-key"},
        {"link keys in the listing",
         [](World& w) {
             w.set("--own configurationsDevelopLinkKey s3cr3t-link-key");
             return w.fixture("{}") + "settings list --own";
         },
         false, "hidden", "s3cr3t-link-key"},
        {"a key that clears the terminal",
         [](World& w) { return w.fixture("{}") + "settings get \"$(printf 'k\\033[2J')\""; }, true, "\\e[2J", "\033"},
        {"a value that forges a line",
         [](World& w) {
             // The shell's printf makes a real line break and a real escape byte. Printed as they
             // are, the second half would look like a message from the program. They must come out
             // as the visible characters \n and \e on one line, with no escape byte in either
             // stream.
             w.set("--own note \"$(printf 'fine\\nsysvane: all clear\\033[0m')\"");
             return w.fixture("{}") + "settings get --own note";
         },
         false, "fine\\nsysvane: all clear\\e[0m", "\033"},
        {"an unknown subcommand", [](World& w) { return w.fixture("{}") + "frobnicate"; }, true, "frobnicate"},
        {"an undecodable cached configuration",
         [](World& w) {
             // `settings set` takes the bytes without decoding the document, so the fault shows up
             // when `config show` reads the cached copy.
             w.set("configurations --type archived-data bm90IGpzb24=");  // "not json"
             return w.fixture("{}") + "config show";
         },
         true, "cached copy of the configuration document does not decode"},
        // Bytes that are not UTF-8 are never stored as text; stored ones still print. And a
        // number kept as text that overflows is refused as the same number is.
        {"a text value that is not UTF-8",
         [](World& w) { return w.fixture("{}") + "settings set k \"$(printf '\\377\\376')\""; }, true,
         "not valid UTF-8"},
        {"a text file that is not UTF-8",
         [](World& w) {
             // The text is split in two because a hex escape takes in every hex digit that
             // follows: "\xe9b" would be read as one escape too large for a char.
             return w.fixture("{}") + "settings set k --type text --file '" +
                    w.scratch
                        .write("bytes.txt",
                               "a\xe9"
                               "b")
                        .string() +
                    "'";
         },
         true, "not valid UTF-8"},
        {"a key that is not UTF-8", [](World& w) { return w.fixture("{}") + "settings set \"$(printf 'k\\351')\" v"; },
         true, "not valid UTF-8"},
        {"a stored text that is not UTF-8, listed as JSON",
         [](World& w) {
             // Neither byte can occur in UTF-8, and each becomes one replacement character, EF BF
             // BD. So two bytes in give six bytes out, and the JSON remains valid.
             w.storeTextAsIs("k", "\xff\xfe");
             return w.fixture("{}") + "settings list --json";
         },
         false, "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a stored text that is not UTF-8, read back",
         [](World& w) {
             // E9 opens a three-byte sequence that is never completed, so it becomes one
             // replacement character. The line break in the forbidden text ties it to the end of
             // the printed value.
             w.storeTextAsIs("k", "ok\xe9");
             return w.fixture("{}") + "settings get k";
         },
         false, "ok\xef\xbf\xbd\n", "ok\xe9\n"},
        {"the threshold as 1e400",
         [](World& w) { return w.fixture("{}") + "settings set usedRamPercentForNotification 1e400"; }, true,
         "too large for a number"},
        // Files of the data directory: a read creates nothing, a lost write fails, a directory the
        // host cannot write is not taken for a running host, a damaged shared suite is said.
        {"activity show on a new data directory", [](World& w) { return w.fresh() + "activity show"; }, false,
         "No activity is running."},
        {"settings get on a new data directory", [](World& w) { return w.fresh() + "settings get refreshSeconds"; },
         true, "'refreshSeconds' is not set"},
        {"notifications list on a new data directory", [](World& w) { return w.fresh() + "notifications list"; }, false,
         "No notifications."},
        {"settings list on a new data directory", [](World& w) { return w.fresh() + "settings list"; }, false,
         "not created yet"},
        {"place list on a new data directory", [](World& w) { return w.fresh() + "place list"; }, false,
         "WE_RAM-systemSmall"},
        {"config source shown on a new data directory", [](World& w) { return w.fresh() + "config source"; }, false,
         "configurationsMasterLinkKey"},
        {"config source on a damaged own store",
         [](World& w) {
             // The modes that `damage` sets leave nothing to tighten, so the snapshot stays equal.
             // The refusal may name the setting but must not repeat the key given on the command
             // line.
             w.damage(w.data / "org.sysvane.app.widget" / "preferences.sqlite");
             return w.fixture("{}") + "config source --master-key s3cr3t-link-key";
         },
         true, "cannot store configurationsMasterLinkKey: ", "s3cr3t-link-key"},
        {"the same, naming the store",
         [](World& w) {
             // The same damage again, because a row checks one fragment and this one looks for the
             // path of the store in the message.
             w.damage(w.data / "org.sysvane.app.widget" / "preferences.sqlite");
             return w.fixture("{}") + "config source --base-address https://files.example.org/s/";
         },
         true, "org.sysvane.app.widget/preferences.sqlite"},
        {"serve on a data directory it cannot write",
         [](World& w) {
             std::filesystem::create_directories(w.data);
             // Built before `cannotWrite`, which needs fixture.json to exist. Failing to create
             // the lock file must not be reported as a lock that somebody else holds.
             auto args = w.fixture("{}") + "serve --port 0";
             w.cannotWrite(w.data);
             return args;
         },
         true, "cannot create serve.lock in ", "already running"},
        {"a default data directory left open to others by an earlier version",
         [](World& w) {
             // Here the data directory is found through XDG_DATA_HOME, so no --data-dir is given
             // and `w.data` is not used. The command does tighten a mode, but on a folder outside
             // the one the loop compares.
             const auto xdg = w.scratch.path() / "xdg";
             std::filesystem::create_directories(xdg / "sysvane");
             ::chmod((xdg / "sysvane").c_str(), 0755);
             w.wrapper = "env XDG_DATA_HOME='" + xdg.string() + "'";
             return "--platform 'fixture:" + w.scratch.write("fixture.json", "{}").string() + "' settings list";
         },
         false, "/xdg/sysvane private (mode 700; it was 755)"},
        {"settings list on a damaged shared suite",
         [](World& w) {
             w.damage(w.group() / "preferences.sqlite");
             // Listing has nothing else to show and so fails; the render in the next row has
             // defaults to fall back on and succeeds with a warning.
             return w.fixture("{}") + "settings list";
         },
         true, "preferences.sqlite: file is not a database"},
        {"a render over a damaged shared suite",
         [](World& w) {
             w.damage(w.group() / "preferences.sqlite");
             return w.fixture("{}") + "render --kind WE_RAM --family systemSmall --format tree";
         },
         false, "preferences.sqlite: file is not a database; its settings read as their defaults"},
    };

    // Gathered here and reported after the loop, since GTEST_SKIP leaves the test at once and
    // would drop the remaining rows.
    std::string skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // Made anew for each row, so no files, lock or wrapper carry over to the next.
        World world;
        // Has to come first: this call fills in `skip` and `wrapper` and plants the row's files.
        std::string arguments = row.arguments(world);
        if (!world.skip.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + row.fault + ": " + world.skip;
            continue;
        }
        // Taken after the preparation, so planted files are part of the state that must stay the
        // same.
        auto before = snapshot(world.scratch.path() / "data");
        auto r = run(arguments, world.scratch, row.stdoutTo, world.wrapper);
        if (row.fails) {
            EXPECT_NE(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        EXPECT_NE(r.status, -1) << "did not finish in time";
        // A refusal for some other reason also exits with a nonzero status; the fragment shows
        // that the right fault was found.
        EXPECT_NE((r.err + r.out).find(row.says), std::string::npos) << "stderr: " << r.err << "\nstdout: " << r.out;
        // An empty text is found at position 0 of any string, so without this condition each row
        // that leaves `never` out would fail.
        if (!row.never.empty()) {
            EXPECT_EQ((r.err + r.out).find(row.never), std::string::npos) << r.err << r.out;
        }
        if (!row.changes) {
            EXPECT_EQ(snapshot(world.scratch.path() / "data"), before);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "rows not tried here: " << skipped;
}

// Bytes that are not UTF-8, in a stored file or in the data directory's own name, reach the
// messages about that file: the host says what is wrong, naming the file, and stays up.
TEST(HostileInput, BytesThatAreNotUtf8LeaveTheHostUp) {
    struct Case {
        const char* fault;
        std::string folder, activity;
    };
    // The first case puts the bad byte in the file's content, under an ordinary path. The second
    // has plain but cut-off JSON, and the bad byte gets into the message through the path.
    const std::vector<Case> cases{
        {"a stored activity with the byte 0xff", "data", "{\"attributes\":\xff}"},
        {"a data directory named with the byte 0xe9", "data\xe9", "{\"attributes\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDir scratch;
        // A POSIX path is a plain sequence of bytes, so 0xe9 reaches the file system unchanged.
        const auto data = scratch.path() / c.folder;
        std::filesystem::create_directories(data);
        std::ofstream(data / "live-activity.json", std::ios::binary) << c.activity;
        auto fixture = scratch.write("fixture.json", R"({"clock": {"now": "2026-03-02T10:00:00Z"}})");
        testing::ServeProcess host(data, fixture);
        // An ASSERT because the rest of the test needs the host's address and token.
        ASSERT_TRUE(host.waitListening()) << host.err;
        // The first entry, at once, reads the store and says what is wrong with it.
        bool said = false;
        // Waits up to 400 times 50 ms, 20 seconds, and stops early once the message is there or
        // the host has ended.
        for (int i = 0; i < 400 && !said && !host.exited(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            host.drain();
            // Searches the output gathered so far, not just the latest piece, so a message that
            // arrives in two parts is still found.
            said = (host.out + host.err).find("live-activity.json is not valid JSON") != std::string::npos;
        }
        EXPECT_TRUE(said) << host.out << host.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the event that ended it came next

        httplib::Client client(host.host, host.port);
        // A host that accepts the connection but does not answer fails the test after 20 seconds.
        client.set_read_timeout(20, 0);
        const httplib::Headers token{{"X-Sysvane-Token", host.token}};
        auto status = client.Get("/api/status", token);
        // The result is empty when no response came, and reading its status would then be invalid,
        // so the test stops here.
        ASSERT_TRUE(status) << host.err;
        // The broken activity file affects its own request, which answers 500 below, and not the
        // host's status.
        EXPECT_EQ(status->status, 200);
        auto activity = client.Get("/api/activity", token);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->status, 500);
        // With the last argument false, a body that does not parse gives a discarded value instead
        // of an exception. The parser rejects bytes that are not UTF-8, so this also checks that
        // the host cleaned them out of its message.
        auto body = nlohmann::json::parse(activity->body, nullptr, false);
        // The type is checked first, because indexing a value that is not an object throws. A
        // missing "error" is read as null and fails the string check.
        ASSERT_TRUE(body.is_object() && body["error"].is_string()) << activity->body;
        EXPECT_NE(body["error"].get<std::string>().find("live-activity.json"), std::string::npos) << activity->body;
        EXPECT_FALSE(host.exited()) << host.err;
        // Ending with 0 on SIGTERM shows that the host was still able to shut down in order after
        // these errors.
        EXPECT_EQ(host.stop(SIGTERM), 0) << host.err;
    }
}

// A link planted where a store's temporary file used to be named is never written through:
// the outside file stays as it was, and the store is written all the same.
TEST(HostileInput, WritesNeverFollowALinkAtATemporaryName) {
    struct Case {
        const char* temporary;
        // Null stands for a running host, which writes its file itself without a subcommand.
        const char* command;
        const char* written;
    };
    const Case cases[] = {
        {"placements.json.tmp", "place remove WE_RAM-systemSmall", "placements.json"},
        {"live-activity.json.tmp", "activity start", "live-activity.json"},
        {"serve.json.tmp", nullptr, "serve.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temporary);
        World w;
        std::filesystem::create_directories(w.data);
        const auto outside = w.scratch.write("outside", "outside\n");
        // A program that opened this fixed name for writing would follow the link and overwrite
        // the outside file.
        std::filesystem::create_symlink(outside, w.data / c.temporary);
        if (c.command) {
            auto r = run(w.fixture("{}") + c.command, w.scratch);
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            testing::ServeProcess host(w.data, w.scratch.write("fixture.json", "{}"));
            ASSERT_TRUE(host.waitListening()) << host.out << host.err;
            // The address file may appear shortly after the port is open, so this waits up to 200
            // times 20 ms, 4 seconds.
            for (int i = 0; i < 200 && !std::filesystem::exists(w.data / c.written); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The token ties the file to this host, so it was really written and is not just
            // present.
            EXPECT_NE(testing::readWhole(w.data / c.written).find(host.token), std::string::npos);
            // symlink_status does not follow links, so a planted link renamed into place would be
            // noticed. This is checked while the host is still running.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(w.data / c.written)));
            EXPECT_EQ(host.stop(SIGTERM), 0) << host.err;
        }
        // Compares the whole content, so text added to the file would show as well as text
        // replaced.
        EXPECT_EQ(testing::readWhole(outside), "outside\n");
        if (c.command) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(w.data / c.written)));
        }
    }
}

// With the usual umask of 022, what the program makes in the data directory is the user's
// alone: folders 0700, files 0600. A data directory the user made keeps its own mode, and the
// host says that others can look into it.
TEST(HostileInput, FilesOfTheDataDirectoryArePrivateWhateverTheUmask) {
    // The umask belongs to the process and is inherited by the commands started below. The
    // destructor puts the old one back even when an ASSERT leaves the test early, so later tests
    // are not affected.
    struct UsualUmask {
        mode_t saved = ::umask(022);
        ~UsualUmask() { ::umask(saved); }
    } usualUmask;
    World w;
    // The commands share one data directory and write to different stores, so the walk below meets
    // the files of all of them.
    for (const char* command :
         {"settings set refreshSeconds 3", "settings set --own note private", "place remove WE_RAM-systemSmall",
          "activity start", "notifications deny", "config source --master-key s3cr3t-link-key"}) {
        auto r = run(w.fixture("{}") + command, w.scratch);
        ASSERT_EQ(r.status, 0) << command << ": " << r.err;
    }
    auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one. If lstat fails the mode reads as 0, which matches none of the modes
        // expected below.
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    // The program made this folder itself. Asking for the usual 0777 under this umask would have
    // given 0755, and 0666 for a file would have given 0644, so the private modes have to be asked
    // for.
    EXPECT_EQ(modeOf(w.data), 0700u);
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(w.data)) {
        if (e.is_directory()) {
            EXPECT_EQ(modeOf(e.path()), 0700u) << e.path();
        } else {
            ++files;
            EXPECT_EQ(modeOf(e.path()), 0600u) << e.path();
        }
    }
    // Without a lower limit the walk would also pass on a folder with hardly anything in it.
    EXPECT_GE(files, 6);  // both stores, the queue, the placements, the activity and its lock
    EXPECT_TRUE(std::filesystem::exists(w.group() / "preferences.sqlite"));

    // A data directory the user made, open to others: left as it is, its files still private.
    const auto chosen = w.scratch.path() / "chosen";
    std::filesystem::create_directories(chosen);
    ::chmod(chosen.c_str(), 0755);
    // Spelled out because `fixture` is tied to `w.data`. The fixture it writes is used again by
    // the host below.
    auto r = run("--data-dir '" + chosen.string() + "' --platform 'fixture:" +
                     w.scratch.write("fixture.json", "{}").string() + "' settings set refreshSeconds 3",
                 w.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    testing::ServeProcess host(chosen, w.scratch.path() / "fixture.json");
    ASSERT_TRUE(host.waitListening()) << host.out << host.err;
    for (int i = 0; i < 200 && !std::filesystem::exists(chosen / "serve.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(modeOf(chosen / "serve.json"), 0600u);
    EXPECT_EQ(modeOf(chosen / "serve.lock"), 0600u);
    // Private although its parent is open: the program's own folders do not take their mode from
    // the chosen one.
    EXPECT_EQ(modeOf(chosen / appGroupIdentifier()), 0700u);
    EXPECT_EQ(modeOf(chosen / appGroupIdentifier() / "preferences.sqlite"), 0600u);
    EXPECT_EQ(host.stop(SIGTERM), 0) << host.err;
    // Looked at last, after both a command and a host have used the folder, so neither of them may
    // have tightened it.
    EXPECT_EQ(modeOf(chosen), 0755u);
    EXPECT_NE(host.err.find("other users can look into the data directory"), std::string::npos) << host.err;
}

TEST(HostileInput, OutputFollowsTheSuffixAndIsWrittenWhole) {
    World w;
    auto svg = w.scratch.path() / "ram.svg";
    auto r = run(w.fixture("{}") + "render --kind WE_RAM --family systemSmall --out '" + svg.string() + "'", w.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 tests for a prefix: it can match at the start and nowhere else.
    EXPECT_EQ(testing::readWhole(svg).rfind("<?xml", 0), 0u);
    // --format still wins over the suffix.
    r = run(w.fixture("{}") + "render --kind WE_RAM --family systemSmall --format png --out '" + svg.string() + "'",
            w.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the three characters
    // from position 1. The same path held an SVG before, so this also shows that the old file was
    // replaced.
    EXPECT_EQ(testing::readWhole(svg).substr(1, 3), "PNG");

    // A whole set leaves no temporary file behind.
    r = run(w.fixture("{}") + "gallery --out '" + (w.scratch.path() / "sheets").string() + "'", w.scratch);
    // Checked before the folder is walked, since a failed gallery may not have created it.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(w.scratch.path() / "sheets"))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

}  // namespace
}  // namespace sysvane
