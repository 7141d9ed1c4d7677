#pragma once

#include <QString>

#include <stdexcept>

namespace zv {

// The one base of the program's exception families (engine, network, archive,
// mail library, plain messages for the user), so an edge that shows or logs
// an error catches one type. `code()` is the family's number (engine code,
// network error kind, ...) or 0 where the family has none.
class Error : public std::runtime_error
{
public:
    Error(int code, const QString &text) : std::runtime_error(text.toStdString()), FCode(code), FText(text) {}
    int code() const noexcept { return FCode; }
    const QString &text() const noexcept { return FText; }

private:
    int FCode;
    QString FText;
};

// The text of the exception being handled, for a log line inside catch (...).
inline QString currentExceptionText()
{
    try {
        throw;
    } catch (const Error &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

} // namespace zv
