package com.android.providers.media;

/**
 * The native face features of libportrix.so.
 *
 * <p>Every int handle is the address of a native object; 0 means none. There are four kinds: a
 * cache manager ({@link #createFaceCacheMgr}), a face manager ({@link #createFR}), a loaded
 * group ({@link #loadGroup}) and a feature address ({@link #getRawData}). A face manager
 * answers only on the thread that created it: from any other thread its methods return 0 or
 * false and do nothing. No method throws: failures come back as 0, false or no effect.
 *
 * <p>Ids. A <em>face id</em> is what the caller assigns to a saved face: it is the face's slot
 * in the face-data file and the name of its thumbnail, from 1 to {@link #MAX_FACE_ID}. The
 * methods that read and copy records ({@link #loadGroup}, the record ids of {@link
 * #prepareUngroupedData}, both ids of {@link #addAsKeyFace}) take slots 0 to {@link
 * #MAX_FACE_ID}: slot 0 holds key faces copied to key id 0, and faces saved by earlier versions.
 * An <em>item id</em> is a label that the caller attaches to a face when grouping; {@link
 * #getFaceId} hands it back. Item ids must not be 0, which stands for no face: an item of id 0
 * is left out of the set. A gallery usually takes the face id as the item id.
 *
 * <p>Scores run from 0 to 10000: 10000 times the engine's similarity of two feature records.
 * Grouping takes two faces for one person when their pair scores above 6250, and two groups
 * when their faces score above 5850 on average: the same thresholds serve for matching (the
 * README gives how often they are passed).
 */
public final class NativeApi {
  static {
    System.loadLibrary("portrix");
  }

  /** The highest face id that {@link #saveFace} stores: the face-data file stays below 2 GB. */
  public static final int MAX_FACE_ID = 268_367;

  /**
   * The most faces one clustering face manager groups in one {@link #createGroups}, however they
   * fall into persons; with more, no groups are built.
   */
  public static final int MAX_CLUSTERED_FACES = 1718;

  private NativeApi() {}

  /**
   * Opens (creating them, mode 0644) the face-data files "facedata" in both folders. The first
   * holds the records of saved faces and receives the thumbnails; the second holds key faces
   * ({@link #addAsKeyFace}). Both folders must exist.
   *
   * @return the cache manager, or 0 when a folder is null, missing or not writable (nothing is
   *     left open then)
   */
  public static native int createFaceCacheMgr(String dir1, String dir2);

  /**
   * Closes both face-data files and frees the cache manager. Call it after every face manager
   * made from it is destroyed. Nothing happens for 0.
   */
  public static native void destroyFaceCacheMgr(int cache);

  /**
   * Makes a face manager, bound to the calling thread.
   *
   * @param mode 0 analyses photos ({@link #faceDetect} and what follows it); 1 groups faces;
   *     any other value matches loaded groups
   * @param maxUngrouped in mode 1, the most faces the ungrouped set takes: further faces are
   *     dropped without a word. {@link #createGroups} builds groups of at most {@link
   *     #MAX_CLUSTERED_FACES} faces. Ignored in the other modes.
   * @return the face manager, or 0 for a cache of 0 or when memory runs out
   */
  public static native int createFR(int cache, int mode, int maxUngrouped);

  /** Frees the face manager and everything it holds; only on its own thread. */
  public static native void destroyFR(int fr);

  /**
   * Reads records of a face-data file into a new loaded group, for matching. The group holds
   * its own copies and belongs to no face manager; release it with {@link #unLoadGroup}. A
   * record that cannot be read, or was never written, keeps its place but counts in no score.
   *
   * @param recordIds face ids of the records; at most {@code recordIds.length} are read
   * @param count how many of them to read
   * @param fromSecondFile true for the key faces of the second folder, false for the saved faces
   * @return the group, or 0 for null ids, a count below 1, or no memory
   */
  public static native int loadGroup(int fr, int[] recordIds, int count, boolean fromSecondFile);

  /** Frees a loaded group. Nothing happens for 0. */
  public static native void unLoadGroup(int fr, int group);

  /**
   * Copies the record of face id srcId in the first folder's file to key-face id dstId in the
   * second folder's file. Key faces are a person's chosen faces, kept apart from the saved
   * faces so that a person can be recognised again, with {@link #loadGroup} and the scores,
   * after the faces are grouped anew. A record that is absent, or was never written, is not
   * copied and the key face stays as it was. Nothing is reported.
   */
  public static native void addAsKeyFace(int cache, int srcId, int dstId);

  /**
   * The score of loaded group A against loaded group B: for each face of A, its mean score
   * against the faces of B; the best of these.
   *
   * @return 0 to 10000; 0 when a group is 0 or holds no readable record
   */
  public static native int groupMatch(int fr, int groupA, int groupB);

  /**
   * The best score of any face of the loaded group against the one feature record at
   * featureAddress ({@link #getRawData} of a face manager of the same thread).
   *
   * @return 0 to 10000; 0 when either is 0
   */
  public static native int faceGroupMatch(int fr, int featureAddress, int group);

  /**
   * Decodes a photo (JPEG, PNG, BMP or a single-frame GIF, at most 100,000,000 bytes) and finds
   * its faces, upright or turned by 90, 180 or 270 degrees. The photo stays decoded for the
   * face methods until {@link #faceDetectRelease} or the next call.
   *
   * @param path the file, at most 511 bytes as UTF-8
   * @return the number of faces, 0 to 40; 0 also when the file cannot be read or decoded, at
   *     once when the path names no regular file (a named pipe, a device, a folder), for an
   *     animated GIF, or in a face manager of mode 1 or 2
   */
  public static native int faceDetect(int fr, String path);

  /** Frees the decoded photo and forgets its faces. */
  public static native void faceDetectRelease(int fr);

  /**
   * Cuts the thumbnail of face {@code face} (0 to the count minus 1) and computes its feature
   * record. The thumbnail is cut as the photo's pixels lie, not turned upright; its margins are
   * 0.6 of the face's size left, right and above and 0.2 below, and its long side is at most
   * 220 pixels ({@link #setFaceThumbnaislSize}). Both replace those of the previous call.
   *
   * @return true when a record was made; false for an index that is not a face, or when no
   *     record can be computed, as when the eyes are not found (the thumbnail may still be cut)
   */
  public static native boolean generateFaceData(int fr, int face);

  /**
   * Saves the face of the last {@link #generateFaceData}: its thumbnail as the JPEG file named
   * faceId in the first folder (replacing a file of that name), and its record as record
   * faceId of the first face-data file, on storage when the call returns. After a false
   * generateFaceData only the thumbnail is written. An id outside 1 to {@link #MAX_FACE_ID}
   * stores nothing. Nothing is reported.
   */
  public static native void saveFace(int fr, int faceId);

  /**
   * The native address of the 8002-byte feature record of the last {@link #generateFaceData},
   * for {@link #addFaceDataToUngrouped} and {@link #faceGroupMatch}. Valid until the next
   * generateFaceData or {@link #destroyFR} of this face manager; not to be freed.
   *
   * @return the address, or 0 when the last call made no record
   */
  public static native int getRawData(int fr);

  /**
   * The left edge of face {@code face} in the photo's own pixels, as the file stores them (an
   * Exif orientation is not applied).
   *
   * @return the edge; 0 also when {@code face} is not a face's index
   */
  public static native int getFaceLeft(int fr, int face);

  /** The top edge of a face; as {@link #getFaceLeft}. */
  public static native int getFaceTop(int fr, int face);

  /** The right edge of a face; as {@link #getFaceLeft}. */
  public static native int getFaceRight(int fr, int face);

  /** The bottom edge of a face; as {@link #getFaceLeft}. */
  public static native int getFaceBottom(int fr, int face);

  /**
   * Empties the ungrouped set of a mode-1 face manager and fills it with records of the first
   * face-data file: record {@code recordIds[k]} under item id {@code itemIds[k]}. At most
   * {@code n}, the arrays' lengths and the set's size of {@link #createFR} are taken; records
   * that cannot be read, or were never written, and items of id 0 are left out. With a null array
   * the set is only emptied.
   */
  public static native void prepareUngroupedData(int fr, int[] itemIds, int[] recordIds, int n);

  /**
   * Appends a copy of the record at featureAddress ({@link #getRawData}) to the ungrouped set
   * under itemId.
   *
   * @return the set's new count; the unchanged count when the set is full; 0 for an item id or
   *     address of 0, or a face manager without a set
   */
  public static native int addFaceDataToUngrouped(int fr, int itemId, int featureAddress);

  /**
   * Groups the faces of the ungrouped set into persons. A set of at most {@link
   * #MAX_CLUSTERED_FACES} faces is grouped however its faces fall into persons; a larger set
   * builds no groups ({@link #getGroupCount} stays 0).
   */
  public static native void createGroups(int fr);

  /** Releases the built groups and empties the ungrouped set. */
  public static native void destroyGroups(int fr);

  /**
   * @return the number of faces of built group {@code group}; 0 when there are no groups or the
   *     index is out of range
   */
  public static native int getFaceCount(int fr, int group);

  /**
   * @return the item id of face {@code face} of built group {@code group}; 0 when either index
   *     is out of range
   */
  public static native int getFaceId(int fr, int group, int face);

  /** @return the number of built groups; 0 before {@link #createGroups} or when none was built */
  public static native int getGroupCount(int fr);

  /**
   * The score of a loaded group against built group {@code builtGroup} of this face manager:
   * for each face of the loaded group, its mean score against the built group's faces; the best
   * of these.
   *
   * @return 0 to 10000; 0 when group is 0 or builtGroup is not a built group's index
   */
  public static native int groupMatchEx(int fr, int group, int builtGroup);

  /**
   * Sets the thumbnails' long side (220 until set). A JPEG photo is decoded with a long side of
   * at most 800 pixels; its faces narrower than size / 1.2 pixels there are decoded again from
   * the full-size photo, so that their thumbnails and records keep their detail. Sizes below
   * 122 are ignored.
   */
  public static native void setFaceThumbnaislSize(int fr, int size);
}
