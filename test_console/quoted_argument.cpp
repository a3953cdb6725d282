/*
 * Escapes an argument through ShownOnOneLine and puts single quotes around it.
 */
#include "test_console/quoted_argument.h"

#include "test_console/received_text.h"

std::string QuotedArgument(const std::string& argument) {
    return "'" + ShownOnOneLine(argument) + "'";
}
