// Files the program writes: complete or not at all, and never at the cost of
// something that is not ours.
//
// An OutputFile stages everything written in a temporary file and puts it in
// place only on Commit:
//  - a new name, or an existing regular file (also through a symbolic link),
//    gets the temporary file from the same folder renamed over it, so the old
//    file stays whole until the new one is complete;
//  - an existing character device or FIFO (/dev/null, /dev/stdout, a named
//    pipe a reader waits on) is never replaced: Commit writes the staged bytes
//    into it. The temporary file then has no name (system temporary folder);
//  - anything else (folder, block device, socket, a link to nothing) is
//    refused by Open with a reason; so is a link in a sticky world-writable
//    folder (/tmp) whose owner is neither the folder's owner nor the user
//    running (anyone may plant one there).
// The temporary file is ".NAME.XXXXXX" beside NAME, NAME shortened where the
// folder's name limit would refuse it. Names are the bytes given, UTF-8 or
// not (platform/FileNames.h).
// A file that another program creates at the name (or puts in place of the
// old one) between Open and Commit is left as it is: Commit fails.
// Commit first checks that everything written reached the file: no write
// failed, the data is flushed to the disk and the file holds exactly as many
// bytes as were written. On any failure the named path is as it was and the
// temporary file is gone.
//
//   OutputFile pdf(path), png(other);
//   if (!pdf.Open(&error) || !png.Open(&error)) ...;
//   QPdfWriter writer(pdf.Device()); ... image.save(png.Device(), "PNG");
//   if (!CommitOutputs({&pdf, &png}, &error)) ...;  // both in place, or neither
//
// Messages name the path: "cannot write PATH: reason".
//
// A process killed by a signal leaves no temporary file: while one exists,
// every signal whose default action ends the process (where the program has
// not chosen what it does) removes every temporary file and then ends the
// process as it would have. The named paths stay as they were. SIGKILL
// cannot be caught; its leftovers are hidden files named ".NAME.XXXXXX".
// Threads: one thread at a time; the device may be written from another
// thread than the one that opens and commits, never at the same time.
#pragma once

#include <QIODevice>
#include <QString>
#include <initializer_list>
#include <memory>
#include <vector>

// Whether `path` can be written as an output now, leaving nothing
// behind: what Open would refuse is refused here with the same reason
// (the temporary file is made and removed again, a device opened and closed,
// so their failures are told here too).
bool CheckOutputPath(const QString& path, QString* error);

// Whether two paths name the same file: the same file after following
// links (hard links included) when both exist, else the same name in the
// same folder. For refusing an output that would overwrite an input.
bool SameFile(const QString& a, const QString& b);

class OutputFile {
public:
    explicit OutputFile(QString path = {});
    ~OutputFile();  // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const QString& Path() const { return m_path; }
    void SetPath(const QString& path);  // before Open

    // Checks the path and starts the temporary file. False with the reason.
    bool Open(QString* error);
    bool IsOpen() const;
    // Whether the path is a device or FIFO written into on Commit.
    bool InPlace() const { return m_inPlace; }

    // Where the contents go: random access (seek, read back), unbuffered.
    // Valid from Open to Commit or Discard.
    QIODevice* Device();
    qint64 BytesWritten() const;

    // Checks that everything written is on the disk and closes the
    // temporary file; nothing is in place yet. False with the reason (the
    // file is then discarded). Commit does this itself when needed.
    bool Finish(QString* error);
    // Finish, then puts the contents in place.
    bool Commit(QString* error);
    // Drops the temporary file; the path stays as it was.
    void Discard();

private:
    friend bool CommitOutputs(const std::vector<OutputFile*>& files, QString* error);
    bool Fail(const QString& why, QString* error);
    bool Place(QString* error);         // in-place devices: write the staged bytes in
    bool RenameIn(bool* exchanged, QString* error);
    void ForgetTemp();  // m_temp is gone or no longer ours to remove

    QString m_path;
    QString m_target;  // the file renamed over: the path with its links followed
    QByteArray m_temp; // the temporary file's name, as the system has it; empty when it has none
    int m_tempSlot = -1;  // where a signal finds m_temp (see the .cpp)
    class StagingDevice;
    std::unique_ptr<StagingDevice> m_device;
    int m_fd = -1;        // the temporary file
    int m_placeFd = -1;   // the device or FIFO written into (in place)
    bool m_inPlace = false;
    bool m_finished = false;
    bool m_existed = false;  // the target existed when Open checked it
    struct FileId {
        unsigned long long device = 0, inode = 0;
    };
    FileId m_targetId;       // which file it was then
    unsigned m_mode = 0;     // the mode the new file gets
};

// Puts several outputs in place together: each is finished (checked) first;
// only when all of them are complete are they put in place, and if one of
// them cannot be, those already placed are put back as they were where the
// file system allows (files renamed over are swapped back; new names
// removed). False with the first reason; every temporary file is gone.
bool CommitOutputs(const std::vector<OutputFile*>& files, QString* error);
