// A short text formatted on the stack and lent to a PaneSurface as a QString
// without copying it to the heap (QString::fromRawData). The pane renderers
// use it for the numbers they draw on every display tick.
//
//   PaneText t;
//   dc.TextOut(x, y, t.Printf("%5.3f", ms).Append(" ms").View());
//   dc.TextOut(x, y + 14, t.Clear().Printf("%5d", level).View());
//
// Texts are Latin-1. The capacity is generous (any printf of one double fits);
// a longer text is cut, never overrun.
#pragma once

#include <QString>
#include <cstdarg>
#include <cstdio>

class PaneText {
public:
    static constexpr int kCapacity = 416;

    PaneText() = default;
    PaneText(const PaneText&) = delete;
    PaneText& operator=(const PaneText&) = delete;

    // Appends printf-style text.
    PaneText& Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[kCapacity + 1];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        if (n > 0) AppendChars(buf, n < kCapacity ? n : kCapacity);
        return *this;
    }
    PaneText& Append(const char* latin1) {
        int n = 0;
        while (latin1[n] != '\0') ++n;
        AppendChars(latin1, n);
        return *this;
    }

    // Empties the text (for the next one).
    PaneText& Clear() {
        m_size = 0;
        return *this;
    }
    int Size() const { return m_size; }

    // The text as a QString that borrows this object's storage: valid while
    // this object lives and is not changed. Copies of it share the storage.
    QString View() const { return QString::fromRawData(reinterpret_cast<const QChar*>(m_chars), m_size); }
    // An independent copy on the heap, for texts that are kept.
    QString ToQString() const { return QString(reinterpret_cast<const QChar*>(m_chars), m_size); }

private:
    void AppendChars(const char* chars, int n) {
        for (int i = 0; i < n && m_size < kCapacity; ++i)
            m_chars[m_size++] = static_cast<char16_t>(static_cast<unsigned char>(chars[i]));
    }

    char16_t m_chars[kCapacity];
    int m_size = 0;
};
