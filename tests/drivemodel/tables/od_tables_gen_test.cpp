// The table generator turns good rows into constexpr source and stops on malformed ones.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch directory. run() writes in.tsv there and starts the generator,
// and header() reads back the out.h it left. Files persist between run() calls within one test.
class OdTableGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six trailing X characters in place, so it needs a mutable buffer.
        std::string pattern = (fs::temp_directory_path() / "odtables-gen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the generator on the given data; returns its exit status and fills output with stderr.
    int run(const std::string& data, std::string& output)
    {
        {
            // The inner scope closes and flushes the stream before the generator starts; otherwise
            // it could read a partial file.
            std::ofstream in(dir_ / "in.tsv", std::ios::binary);
            in << data;
        }
        // popen in "r" mode captures only stdout, so 2>&1 is what brings the error messages into
        // the pipe.
        const std::string cmd = std::string("'") + ODTABLES_GEN_PATH + "' '"
                                + (dir_ / "in.tsv").string() + "' '" + (dir_ / "out.h").string()
                                + "' kRows 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        if (!pipe)
            return -1;
        char buf[256];
        output.clear();
        // A line longer than 255 characters arrives in pieces, and appending joins them again.
        while (fgets(buf, sizeof buf, pipe))
            output += buf;
        // pclose returns a wait status, not an exit code. A generator ended by a signal yields -1,
        // as does a pipe that cannot be opened.
        int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Returns an empty string when out.h is absent, so the searches fail instead of throwing.
    std::string header() const
    {
        std::ifstream in(dir_ / "out.h", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(OdTableGenerator, WritesOneConstexprRowPerDataLine)
{
    std::string out;
    // The literal is split before "C" because C is a hex digit and would otherwise be absorbed
    // into the \xB0 escape.
    const std::string good = "# comment\n"
                             "0x4600\t0x00\tTemperature\tuint8\t-\t10,18\t\xC2\xB0"
                             "C\t0 ~ 250\t-\t0\n"
                             "0x2700\t0x00\tTarget "
                             "\"Index\\\\\tuint16hex\tuint16hex\t19\tNumber\t=motion-index-"
                             "range\tversion>0.2039\t0x800\n"
                             "0x2247\t0x04\tGain\tuint32\tuint32\t14\tuNm/rad\\t or "
                             "uN/m\t\\=x\tversion_x10000>=2017\t0x10\n";
    ASSERT_EQ(run(good, out), 0) << out;
    const std::string h = header();
    EXPECT_NE(h.find("inline constexpr Row kRows[]"), std::string::npos);
    // Groups 10 and 18 are merged into the one mask 0x04000200, and a "-" write type becomes 0.
    // Octal escapes end after three digits, so the "C" can follow directly.
    EXPECT_NE(
        h.find("{0x4600, 0x00, 2, 0, 0x04000200u, \"Temperature\", \"\\302\\260C\", \"0 ~ 250\", "
               "TextRule::Literal, TextRule::Literal, Gate{GateKind::Always, 0.0, 0u}, 0x0}"),
        std::string::npos)
        << h;
    // A range starting with "=" selects a rule and leaves the text empty.
    EXPECT_NE(
        h.find("{0x2700, 0x00, 6, 6, 0x10000000u, \"Target \\\"Index\\\\\", \"Number\", \"\", "
               "TextRule::Literal, TextRule::MotionIndexRange, Gate{GateKind::VersionAbove, "
               "0.2039, 0u}, 0x800}"),
        std::string::npos)
        << h;
    // The data's backslash-t becomes a real tab, written as \011. Escaping the "=" keeps "=x" as
    // literal text instead of a rule name.
    EXPECT_NE(h.find("\"uNm/rad\\011 or uN/m\", \"=x\", TextRule::Literal, TextRule::Literal, "
                     "Gate{GateKind::ScaledAtLeast, 0.0, 2017u}, 0x10}"),
              std::string::npos)
        << h;
}

TEST_F(OdTableGenerator, RefusesMalformedRowsWithTheirLineNumber)
{
    const char* goodRow = "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\t0\n";
    const char* badRows[] = {
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\n", // a column short
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\t0\textra\n", // a column too many
        "1000\t0x00\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\t0\n",    // index without 0x
        "0x10000\t0x00\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\t0\n", // index above 16 bits
        "0x1000\t0x100\tDevice Type\tuint32hex\t-\t16,22\tNumber\t-\t-\t0\n", // subindex above 8 bits
        "0x1000\t0x00\tDevice Type\tuint64\t-\t16,22\tNumber\t-\t-\t0\n",     // unknown type
        "0x1000\t0x00\tDevice Type\t-\t-\t16,22\tNumber\t-\t-\t0\n",          // no read type
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16,23\tNumber\t-\t-\t0\n", // group out of range
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16,16\tNumber\t-\t-\t0\n", // group twice
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t\tNumber\t-\t-\t0\n",      // no group
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16\tNumber\t-\tversion>abc\t0\n", // bad gate
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16\tNumber\t-\tversion>=0.2\t0\n", // unknown gate kind
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16\tNumber\t=serial\t-\t0\n", // unknown text rule
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16\tNumber\t-\t-\t0x20\n",    // unknown axis step
        "0x1000\t0x00\tDevice Type\tuint32hex\t-\t16\tNum\\q\t-\t-\t0\n",       // unknown escape
        "0x1000\t0x00\t\tuint32hex\t-\t16\tNumber\t-\t-\t0\n",                  // no name
    };
    for (const char* bad : badRows) {
        std::string out;
        EXPECT_NE(run(std::string("# rows\n") + goodRow + bad, out), 0) << bad;
        EXPECT_NE(out.find("in.tsv:3:"), std::string::npos) << bad << out;
        // The good row before the bad one must not leave a partial header behind.
        EXPECT_FALSE(fs::exists(dir_ / "out.h")) << bad;
    }
}

TEST_F(OdTableGenerator, RefusesADataFileWithoutRows)
{
    std::string out;
    EXPECT_NE(run("# nothing but a comment\n\n", out), 0);
    EXPECT_FALSE(fs::exists(dir_ / "out.h"));
}

} // namespace
