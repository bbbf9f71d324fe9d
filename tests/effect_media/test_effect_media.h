/*
 * Declares slots that Qt Test finds by name and calls in the order written here. A slot ending in
 * _data supplies the rows for the test it is named after, which then runs once per row;
 * initTestCase runs once before the tests, init before a row and cleanup after it. Files in m_dir
 * last as long as the test object, so what initTestCase puts there can serve the tests that
 * follow.
 */
#pragma once

// Media resources, local media links and the video export (with fake ffmpeg
// programs, and Debian's ffmpeg for small extractions); one class per module,
// run together by test_effect_media_main.cpp.
#include <QObject>
#include <QTemporaryDir>

// Has no members: what its tests share lies outside, in the desktop channel's host handler and,
// for links built without a folder, the application data folder.
class LocalMediaTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after a failed row too.
    void cleanup();
    void writeThenReadEachKey_data();
    void writeThenReadEachKey();
    void secondWriteReplacesAtomically();
    void emptyPartIsRefused_data();
    void emptyPartIsRefused();
    void readOfWrongContent_data();
    void readOfWrongContent();
    void captureAsksTheHost_data();
    void captureAsksTheHost();
    void withFileWithoutBookmarkCallsNoHost();
    void withFileOpensAndClosesTheAccess_data();
    void withFileOpensAndClosesTheAccess();
    void withFileRefusedBookmark_data();
    void withFileRefusedBookmark();
    void withFileThroughTheRealBookmarkRecord();
};

// The decoding rows read pictures that initTestCase made in m_dir; should it fail, Qt Test runs
// none of the tests here.
class MediaLoadingTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
private slots:
    void initTestCase();
    void decodesEachPictureFormat_data();
    void decodesEachPictureFormat();
    void decodeFailures_data();
    void decodeFailures();
    void loadImageResourceFillsTheImage();
    void releaseFreesPicturesAndFolder();
    void releaseNeverDeletesAForeignFolder();
    void prepareVideoThinsThePreview_data();
    void prepareVideoThinsThePreview();
    void previewFramesAreScaledExportFramesAreNot();
    void prepareVideoFailures_data();
    void prepareVideoFailures();
    void aChosenFileIsReadAsThatOneFile();
    void quitRemovesEveryFrameFolder();
    void startRemovesFoldersOfEndedRuns();
};

class VideoExportTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_fake;
private slots:
    void initTestCase();
    void init();
    void outputSize_data();
    void outputSize();
    void framePngRoundTrips_data();
    void framePngRoundTrips();
    void framePngIsNoLargerThanZlibs();
    void rendersFramesThenEncodesThem_data();
    void rendersFramesThenEncodesThem();
    void everyFrameShowsItsSceneAtItsTime();
    void failsBeforeAnyFolderWhenTooLarge();
    void failedRunGivesTheLastLogLine_data();
    void failedRunGivesTheLastLogLine();
    void cancelBeforeAFrameStopsTheExport_data();
    void cancelBeforeAFrameStopsTheExport();
    void cancelDuringEncodingEndsTheRun();
    void aFrameThatCannotBeWrittenFailsTheExport();
    void videoScreensShowTheirFrameFiles();
    void quitDuringTheExportRemovesItsFolder();
};
