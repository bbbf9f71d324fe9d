/*
 * Declares the Qt Test classes whose private slots are the tests. Qt Test runs the slots in the
 * order they are declared here, and a slot named like a test with _data appended supplies that
 * test's rows. The classes have no fields and no init or cleanup slot, so nothing is reset between
 * two tests of a class.
 */
#pragma once

// The video tool's core, one test class per module; test_effect_main.cpp runs
// them all in one executable.
#include "app/effect/model.h"

#include <QMetaType>
#include <QObject>

// Lets these types travel in a QVariant, which is what a test data column such as
// addColumn<ScreenConfig> stores.
Q_DECLARE_METATYPE(effect::ScreenConfig)
Q_DECLARE_METATYPE(effect::Scene)

class EffectModelTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before the test of the same name, which is then called once per row. Rename both
    // together: without its _data slot the test has no columns to fetch.
    void surfacePointOfEachShape_data();
    void surfacePointOfEachShape();
    void boundaryHasSeventyTwoPointsInOrder_data();
    void boundaryHasSeventyTwoPointsInOrder();
    void containsInsideAndJustOutside_data();
    void containsInsideAndJustOutside();
    void localDeltaUndoesRotationAndScale();
    void localDeltaOfDegenerateScreenIsNoMovement();
    void meshKeysOnlyInCanonicalForm_data();
    void meshKeysOnlyInCanonicalForm();
    void colorFromHex();
    void copiesAreNewObjectsWithEqualValues();
    void flatOnlyWithoutAnyDeformation();
};

// A slot declared here needs a definition even if it is empty, because the generated meta-object
// code calls it.
class EffectProjectTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripOfEveryFeature_data();
    void roundTripOfEveryFeature();
    void writesCompactOrderedJsonWithRealsAndColours();
    void refusesWhatTheWriterCannotProduce_data();
    void refusesWhatTheWriterCannotProduce();
    void acceptsTheLimits_data();
    void acceptsTheLimits();
    void refusesBadBytes_data();
    void refusesBadBytes();
    void writerRefusesNonFiniteNumbers();
    void writerKeepsRecordReadableWithDanglingMedia();
    void writerDropsUnusedEntries();
    void mediaNamesFromFileNames();
    void sceneMediaIdsInOrderWithoutRepeats();
};

class EffectTextTest : public QObject {
    Q_OBJECT
private slots:
    // A reserved name: Qt Test calls it once, before the first test of the class, and does not run
    // the tests if it fails.
    void initTestCase();
    void planeTextAreaIsComputedOnceAndCached();
    void curveTextAreaAvoidsTheSag();
    void degenerateOutlineIsNotCached();
    void blankOrExtremeTextDrawsNothing_data();
    void blankOrExtremeTextDrawsNothing();
    void shortCentredLineKeepsItsSize();
    void longLineShrinksToFit();
    void justifySpreadsCharactersToTheEdges();
    void rotatedLineFitsByItsLength();
    void forwardScrollMovesLeftAtTheSpeed();
};

class EffectRenderTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once for this class only; the setup of another class is separate.
    void initTestCase();
    void defaultSceneColours();
    void warpedFaceHasNoSeams_data();
    void warpedFaceHasNoSeams();
    void rasterisedFacesMatchThePainterTriangles_data();
    void rasterisedFacesMatchThePainterTriangles();
    void flatAndNearlyFlatLookTheSame();
    void brightnessDarkensTheRotatedOutline();
    void missingMediaShowsFillAndPlaceholder();
    void missingBackgroundShowsOnlyTheColour();
    void loadedBackgroundIsFittedAndBrightened();
    void barsAcrossTheFace();
    void opacityFadesTheFaceOverTheFrame();
    void dimensionsAndAnnotationsAreDrawn();
    void annotationLineEndsAtItsPoints_data();
    void annotationLineEndsAtItsPoints();
    void stretchesToAnotherAspectRatio();
    void extremeValuesSkipInsteadOfFailing();
    void videoFrameChoice();
    void labelTextsAreInTheShippedFont();
    void parallelRenderIsPixelIdentical_data();
    void parallelRenderIsPixelIdentical();
    void reusedPicturesRenderAsFreshOnes_data();
    void reusedPicturesRenderAsFreshOnes();
    void keptShadowsFollowTheClipAndScale();
    void repaintedAreaIsTheWholePicturesThere_data();
    void repaintedAreaIsTheWholePicturesThere();
    void rendersFromEveryThreadOfTheGlobalPool();
};
