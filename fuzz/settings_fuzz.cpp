// libFuzzer harness for the settings lists: rows decoded from the input go
// into a progini and a vlini SettingsList (through setRows and through
// load() from a file), then every row and field is read and written back.
#include "common/listfile.h"
#include "common/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// One file per process, rewritten for each input; removed at exit.
const std::string& scratchFile()
{
    static const std::string* path = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* p = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") +
                                  "/vl-settings-fuzz-XXXXXX");
        const int fd = ::mkstemp(p->data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(scratchFile().c_str()); });
        return p;
    }();
    return *path;
}

void exercise(const vl::RowList& builtIn, const vl::RowList& rows, int rowCount)
{
    vl::SettingsList s(builtIn);
    s.setRows(rows);

    // Short files keep the built-in rows for the rest; longer ones keep all.
    const std::size_t expected = rows.size() > builtIn.size() ? rows.size() : builtIn.size();
    check(s.rows().size() == expected);
    for (std::size_t i = 0; i < expected; ++i)
        check(s.rows()[i] == (i < rows.size() ? rows[i] : builtIn[i]));

    for (int r = -1; r <= rowCount + 1; ++r) {
        for (int k = 0; k < 4; ++k) {
            const std::string f = s.field(r, k);
            if (r < 0 || static_cast<std::size_t>(r) >= s.rows().size())
                check(f.empty());
            check(s.number(r, k) == vl::ReadNumber(f));
        }
        check(s.flag(r) == (s.field(r, 1) == "1"));
    }

    // load() reads the same rows from the input written to a file.
    {
        vl::SettingsList loaded(builtIn);
        check(loaded.load(scratchFile()));
        check(loaded.rows() == s.rows());
    }

    // Writing a value reads back as that value; rows past the end are left alone.
    const std::int32_t value = s.number(0, 1);
    for (int r = 0; r < rowCount + 2; ++r) {
        const vl::RowList before = s.rows();
        s.setNumber(r, static_cast<long long>(value) - r, 1);
        if (static_cast<std::size_t>(r) < before.size()) {
            check(s.number(r, 1) == static_cast<std::int32_t>(value - static_cast<long long>(r)) ||
                  static_cast<long long>(value) - r < INT32_MIN);
            check(s.field(r, 0) == vl::ReadField(before[static_cast<std::size_t>(r)], 0));
        } else {
            check(s.rows() == before);
        }
        s.setFlag(r, (r & 1) != 0);
        if (static_cast<std::size_t>(r) < s.rows().size())
            check(s.flag(r) == ((r & 1) != 0));
    }
    s.reset();
    check(s.rows() == builtIn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vl::RowList rows = vl::DecodeListText(bytes);

    FILE* f = std::fopen(scratchFile().c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    exercise(vl::DefaultProgIni(), rows, vl::kProgIniRows);
    exercise(vl::DefaultVlIni(vl::kMasterMpPlayer), rows, vl::kVlIniRows);
    exercise(vl::DefaultVlIni(vl::kMasterMpBuilder), rows, vl::kVlIniRows);
    return 0;
}
