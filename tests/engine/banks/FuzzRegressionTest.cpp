// Inputs the fuzz runs found: each must be refused or read without a sanitizer report.
#include "TestEnv.h"

#include <Bank.h>
#include <ProgramInternal.h>

#include <gtest/gtest.h>

TEST(BankFuzzRegression, MultiByteCharacterAtTheEndOfANameStaysInsideTheText)
{
    // Ends in the lead byte of a multi-byte character inside an attribute name.
    const std::string path = tessiv::test::fixturePath("bank-crashes/multibyte-name-at-end.xml");
    tessiv::Vexa::Bank bank;
    std::string error;
    EXPECT_FALSE(bank.open(path, error));
    EXPECT_NE(error.find("doc not loaded"), std::string::npos) << error;

    tessiv::Vexa::ProgramInternal program;
    program.loadFile(path);
}
