#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

using vm::Decimal;

namespace {

Decimal D(const char* s) {
    auto d = Decimal::parse(s);
    if (!d) throw std::invalid_argument(s);
    return *d;
}

constexpr const char* kMax = "79228162514264337593543950335";  // 2^96 - 1

struct TextCase {
    const char* in;
    const char* out;  // nullptr: refused
};

TEST(Decimal, ParseAndPrintKeepTheWrittenScale) {
    const TextCase cases[] = {
        {"0", "0"},          {"0.50", "0.50"},   {"-1.5", "-1.5"},   {"+3", "3"},
        {"3.", "3"},         {".5", "0.5"},      {"-0", "0"},        {"-0.00", "0.00"},
        {"007", "7"},        {"1000", "1000"},   {"0.001", "0.001"}, {kMax, kMax},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        // beyond 28 digits below the point: rounded half to even
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
        // 2^96 needs one digit less below the point
        {"79228162514264337593543950336.4", nullptr},
        {"7922816251426433759354395033.56", "7922816251426433759354395034"},
        {"", nullptr},       {"-", nullptr},     {".", nullptr},     {"1.2.3", nullptr},
        {" 1", nullptr},     {"1 ", nullptr},    {"1,5", nullptr},   {"$1", nullptr},
        {"1e3", nullptr},    {"79228162514264337593543950336", nullptr},
    };
    for (const auto& c : cases) {
        auto d = Decimal::parse(c.in);
        if (!c.out) {
            EXPECT_FALSE(d.has_value()) << c.in;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.in;
        EXPECT_EQ(d->to_string(), c.out) << c.in;
    }
}

struct ArithCase {
    const char* a;
    char op;
    const char* b;
    const char* result;  // nullptr: overflow or division by zero
};

TEST(Decimal, ArithmeticIsExactAndKeepsScale) {
    const ArithCase cases[] = {
        {"0.01", '+', "0.02", "0.03"},
        {"0.1", '+', "0.2", "0.3"},
        {"1.50", '+', "2", "3.50"},
        {"0.13", '-', "0.14", "-0.01"},
        {"-0.06", '-', "-0.06", "0.00"},
        {"5", '-', "7.25", "-2.25"},
        {"2.5", '*', "0.02", "0.050"},
        {"-3", '*', "0.5", "-1.5"},
        {"0", '*', "-4", "0"},
        {"1", '/', "3", "0.3333333333333333333333333333"},
        {"2", '/', "3", "0.6666666666666666666666666667"},
        {"10", '/', "4", "2.5"},
        {"0.75", '/', "100", "0.0075"},
        {"-1", '/', "8", "-0.125"},
        {"100", '/', "0.5", "200"},
        {"1", '/', "0", nullptr},
        {kMax, '+', "1", nullptr},
        {kMax, '+', "0.4", kMax},  // the fraction is rounded away
        {kMax, '-', kMax, "0"},
        {"-79228162514264337593543950335", '-', "1", nullptr},
        {kMax, '*', "2", nullptr},
        {kMax, '*', "0.1", "7922816251426433759354395033.5"},
        {"0.00000000000001", '*', "0.00000000000001", "0.0000000000000000000000000001"},
        {"0.000000000000001", '*', "0.000000000000001", "0.0000000000000000000000000000"},
        {kMax, '/', "0.1", nullptr},
    };
    for (const auto& c : cases) {
        Decimal a = D(c.a), b = D(c.b);
        std::optional<Decimal> r;
        switch (c.op) {
            case '+': r = a.checked_add(b); break;
            case '-': r = a.checked_sub(b); break;
            case '*': r = a.checked_mul(b); break;
            case '/': r = a.checked_div(b); break;
        }
        std::string label = std::string(c.a) + " " + c.op + " " + c.b;
        if (!c.result) {
            EXPECT_FALSE(r.has_value()) << label << " gave " << r->to_string();
            continue;
        }
        ASSERT_TRUE(r.has_value()) << label;
        EXPECT_EQ(r->to_string(), c.result) << label;
    }
}

TEST(Decimal, OperatorFormsThrowWhereCheckedFormsGiveNothing) {
    EXPECT_THROW(D(kMax) + D("1"), vm::DecimalOverflow);
    EXPECT_THROW(D(kMax) * D("10"), vm::DecimalOverflow);
    EXPECT_THROW(D("1") / D("0"), std::domain_error);
    Decimal sum;
    sum += D("0.01");
    sum += D("0.02");
    EXPECT_EQ(sum.to_string(), "0.03");
}

TEST(Decimal, ComparisonIsNumeric) {
    EXPECT_EQ(D("1.50"), D("1.5"));
    EXPECT_FALSE(D("1.50").identical(D("1.5")));
    EXPECT_LT(D("-2"), D("-1.99"));
    EXPECT_LT(D("-0.01"), D("0"));
    EXPECT_GT(D("0.1"), D("0.09"));
    EXPECT_EQ(D("0.00"), Decimal(0));
    EXPECT_EQ(Decimal(-7), D("-7.0"));
    EXPECT_EQ(Decimal(INT64_MIN).to_string(), "-9223372036854775808");
}

TEST(Decimal, RoundingAndNormalising) {
    EXPECT_EQ(D("2.345").round_dp(2).to_string(), "2.34");
    EXPECT_EQ(D("2.355").round_dp(2).to_string(), "2.36");
    EXPECT_EQ(D("2.3451").round_dp(2).to_string(), "2.35");
    EXPECT_EQ(D("-0.005").round_dp(2).to_string(), "0.00");
    EXPECT_EQ(D("9.999").round_dp(0).to_string(), "10");
    EXPECT_EQ(D("1.5").round_dp(4).to_string(), "1.5");
    EXPECT_EQ(D("1.500").normalized().to_string(), "1.5");
    EXPECT_EQ(D("100").normalized().to_string(), "100");
    EXPECT_EQ(D("0.000").normalized().to_string(), "0");
}

TEST(Decimal, ToDoubleIsTheNearestDouble) {
    EXPECT_EQ(D("0.07").to_double(), 0.07);
    EXPECT_EQ(D("-1379.25").to_double(), -1379.25);
    EXPECT_EQ(D("0.1").checked_add(D("0.2"))->to_double(), 0.3);
    EXPECT_TRUE(std::isfinite(D(kMax).to_double()));
}

}  // namespace

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {

TEST(Decimal, ToDoubleIgnoresTheProcessLocale) {
    // The shell switches the process to the user's locale, where the decimal
    // separator can be a comma; amounts must not change with it.
    auto dir = std::filesystem::temp_directory_path() / ("vm_locale_" + std::to_string(::getpid()));
    std::string make = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    std::filesystem::create_directories(dir);
    // localedef exits 1 on mere warnings; the locale folder tells.
    std::system(make.c_str());
    if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC")) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "localedef cannot build a decimal-comma locale here";
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(D("0.07").to_double(), 0.07);
    EXPECT_EQ(D("-1379.25").to_double(), -1379.25);
    EXPECT_EQ(D("0.0000000000000000000000000001").to_double(), 1e-28);
    EXPECT_EQ(D("79228162514264337593543950335").to_double(), 79228162514264337593543950335.0);
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}

}  // namespace
